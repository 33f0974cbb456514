// The window system on a terminal and without one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "form/progress_window.h"
#include "preview/window.h"
#include "support/output_fakes.h"

namespace ech35 {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using FakeTerminal = testing::output::MemoryTerminal;

// The lines of the last frame drawn: what follows the last cursor-up, with
// the line-clearing sequences taken out.
std::vector<std::string> last_frame(const std::string& s) {
  size_t from = 0;
  for (size_t p = s.find("\x1b["); p != std::string::npos; p = s.find("\x1b[", p + 1)) {
    const size_t a = s.find_first_not_of("0123456789", p + 2);
    if (a != std::string::npos && s[a] == 'A') from = a + 1;
  }
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = from; i < s.size(); ++i) {
    if (s.compare(i, 5, "\r\x1b[2K") == 0) {
      i += 4;
      continue;
    }
    if (s[i] == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += s[i];
    }
  }
  return lines;
}

// The run's opening of the progress window.
void open_as_the_run_does(Window& w) {
  w.Open();
  w.SetValue("?PROGRESS:THERMOMETER", 0);
  w.SetText("?PROGRESS:PCTTEXT", "0% Proceso");
  w.SetTitle("Generando   Reporte");
  w.SetText("?PROGRESS:USERSTRING", "");
}

TEST(TerminalWindow, DrawsTheProgressWindowAndRedrawsInPlace) {
  FakeTerminal term;
  auto ws = make_terminal_window_system(true, term.out(), term.in());
  auto w = ws->CreateWindow(progress_window());
  EXPECT_EQ(term.written(), "") << "not shown before it is opened";
  open_as_the_run_does(*w);

  auto frame = last_frame(term.written());
  ASSERT_EQ(frame.size(), 9u);  // 59 dialog units high: 7 lines and the frame
  EXPECT_THAT(frame[0], HasSubstr("Generando   Reporte"));
  EXPECT_THAT(frame[0], Not(HasSubstr("Report Progress")));
  EXPECT_EQ(frame[1], "|" + std::string(35, ' ') + "|");  // the empty upper line
  EXPECT_THAT(frame[2], HasSubstr("[" + std::string(25, '.') + "]"));  // the bar at 0
  EXPECT_THAT(frame[4], HasSubstr("0% Proceso"));
  EXPECT_THAT(frame[6], HasSubstr("[ Cancel ]"));
  for (const auto& l : frame) EXPECT_EQ(l.size(), 37u) << l;

  w->SetText("?PROGRESS:USERSTRING", "Generando Factura 1");
  const std::string all = term.written();
  EXPECT_THAT(all, HasSubstr("\x1b[9A"));  // back up over the previous frame
  frame = last_frame(all);
  ASSERT_EQ(frame.size(), 9u);
  EXPECT_THAT(frame[1], HasSubstr("Generando Factura 1"));
  EXPECT_THAT(frame[4], HasSubstr("0% Proceso"));

  // An event pass repaints the same picture.
  w->ProcessEvents();
  EXPECT_EQ(last_frame(term.written()), frame);
}

TEST(TerminalWindow, TextsAreWrittenInUtf8AndCentred) {
  FakeTerminal term;
  auto ws = make_terminal_window_system(true, term.out(), term.in());
  auto w = ws->CreateWindow(progress_window());
  open_as_the_run_does(*w);
  w->SetText("?PROGRESS:USERSTRING", "Facturaci\xF3n");  // Windows-1252
  const auto frame = last_frame(term.written());
  ASSERT_EQ(frame.size(), 9u);
  // 35 columns, 11 characters: 12 blanks on each side.
  EXPECT_EQ(frame[1], "|" + std::string(12, ' ') + "Facturaci\xC3\xB3n" + std::string(12, ' ') + "|");
}

TEST(TerminalWindow, MessageWaitsForEnter) {
  FakeTerminal term("\nrest");
  auto ws = make_terminal_window_system(true, term.out(), term.in());
  auto w = ws->CreateWindow(progress_window());
  open_as_the_run_does(*w);
  ws->Message("Tercero No Encontrado ", "", MessageIcon::Exclamation);
  EXPECT_EQ(std::fgetc(term.in()), 'r') << "one line read: the OK";
  const std::string before = term.written();
  EXPECT_THAT(before, HasSubstr("Tercero No Encontrado"));
  // The window is drawn again below the box, not over it.
  w->ProcessEvents();
  const std::string after = term.written().substr(before.size());
  EXPECT_EQ(after.find("\x1b[9A"), std::string::npos);
  EXPECT_EQ(last_frame(after).size(), 9u);
}

TEST(TerminalWindow, MessageAtTheEndOfInputGoesOn) {
  FakeTerminal term("");
  auto ws = make_terminal_window_system(true, term.out(), term.in());
  ws->Message("Tercero No Encontrado ", "", MessageIcon::Exclamation);
  EXPECT_THAT(term.written(), HasSubstr("Tercero No Encontrado"));
}

size_t count_of(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1)) ++n;
  return n;
}

// A run of many invoices: the box is redrawn at most ten times a second, the
// last step at once; below it the invoices done, the rate and the time left.
TEST(TerminalWindow, RedrawsAtMostTenTimesASecondWithTheProgressBelow) {
  FakeTerminal term;
  double now = 0;
  TerminalOptions o;
  o.out = term.out();
  o.boxes = true;
  o.now = [&now] { return now; };
  auto ws = make_terminal_window_system(o);
  auto w = ws->CreateWindow(progress_window());
  open_as_the_run_does(*w);
  const int total = 4000;
  for (int i = 0; i < total; ++i) {  // 2 seconds of work
    w->SetProgress(i, total);
    w->ProcessEvents();
    w->SetText("?PROGRESS:USERSTRING", "Generando Factura " + std::to_string((i + 1) * 100 / total));
    now = (i + 1) * 0.0005;
    if (i == total * 3 / 4) {  // the rate shows from the first second on
      const auto frame = last_frame(term.written());
      ASSERT_EQ(frame.size(), 10u);
      EXPECT_THAT(frame[9],
                  ::testing::MatchesRegex(" 2[0-9]{3} of 4000 invoices \\(7[0-9] %\\), 2000 a second, 1 s left"));
    }
  }
  w->SetProgress(total, total);
  const std::string all = term.written();
  EXPECT_LE(count_of(all, "\x1b[10A"), 21u) << "two seconds: at most ten redraws a second";
  EXPECT_GE(count_of(all, "\x1b[10A"), 15u);
  const auto frame = last_frame(all);
  ASSERT_EQ(frame.size(), 10u);
  EXPECT_THAT(frame[1], HasSubstr("Generando Factura 100"));
  EXPECT_EQ(frame[9], " 4000 of 4000 invoices (100 %)");
}

// Where the cursor does not move (TERM=dumb, a file): no escapes, the
// progress now and then as a plain line, and one at the end; --quiet: none.
TEST(LineWindow, SaysTheProgressInPlainLinesNowAndThen) {
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    FakeTerminal term;
    double now = 0;
    TerminalOptions o;
    o.out = term.out();
    o.line_seconds = 5;
    o.quiet = quiet;
    o.now = [&now] { return now; };
    auto ws = make_terminal_window_system(o);
    auto w = ws->CreateWindow(progress_window());
    open_as_the_run_does(*w);
    for (int i = 0; i < 1200; ++i) {  // 12 seconds
      w->SetProgress(i, 1200);
      w->SetText("?PROGRESS:USERSTRING", "Generando Factura 1");
      now = (i + 1) / 100.0;
    }
    w->SetProgress(1200, 1200);
    ws->Message("Tercero No Encontrado ", "", MessageIcon::Information);
    const std::string said = term.written();
    EXPECT_EQ(said.find('\x1b'), std::string::npos);
    if (quiet) {
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_EQ(said,
              "ech35: 500 of 1200 invoices (41 %), 100 a second, 7 s left\n"
              "ech35: 1000 of 1200 invoices (83 %), 100 a second, 2 s left\n"
              "ech35: 1200 of 1200 invoices (100 %)\n"
              "Tercero No Encontrado \n");
  }
  // A short run says nothing of its progress.
  FakeTerminal term;
  TerminalOptions options;
  options.out = term.out();
  auto ws = make_terminal_window_system(options);
  auto w = ws->CreateWindow(progress_window());
  w->SetProgress(0, 2);
  w->SetProgress(2, 2);
  EXPECT_EQ(term.written(), "");
}

// Without a terminal: windows print nothing, the message is one line.
TEST(QuietWindow, PrintsNothingButTheMessage) {
  FakeTerminal term("x\n");
  auto ws = make_terminal_window_system(false, term.out(), term.in());
  auto w = ws->CreateWindow(progress_window());
  open_as_the_run_does(*w);
  w->SetText("?PROGRESS:USERSTRING", "Generando Factura 1");
  w->ProcessEvents();
  EXPECT_EQ(term.written(), "");
  ws->Message("Tercero No Encontrado ", "", MessageIcon::Exclamation);
  EXPECT_EQ(term.written(), "Tercero No Encontrado \n");
  EXPECT_EQ(std::fgetc(term.in()), 'x') << "nothing read";
}

}  // namespace
}  // namespace ech35
