// The print preview on a terminal and without one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "preview/preview.h"
#include "render/replay.h"
#include "support/host_fakes.h"
#include "support/in_spanish.h"
#include "support/output_fakes.h"

namespace ech35 {
namespace {

using ::testing::HasSubstr;
using testing::output::MemoryTerminal;
using testing::TempDir;

// The options of a preview asked on term, drawing into png_dir ("" for a
// private folder).
PreviewOptions on_terminal(MemoryTerminal& term, const std::string& png_dir) {
  PreviewOptions o;
  o.interactive = true;
  o.png_dir = png_dir;
  o.out = term.out();
  o.in = term.in();
  return o;
}

uint8_t show(PrintPreviewClass& p, PreviewQueue& q) {
  p.Init(q);
  p.SetOption(1, 1);
  p.SetOption(2, 1);
  const uint8_t answer = p.Display(0, 1, 1, 1);
  p.Kill();
  return answer;
}

// Without a terminal the answer is the one given, and nothing is written;
// no page is shown (a page image that is not there is never missed). On a
// terminal, or in the browser, pages may be shown.
TEST(Preview, WithoutATerminalGivesTheSetAnswer) {
  MemoryTerminal term("y\n");
  PreviewQueue q = {"/tmp/no-such-folder/a.wmf"};
  for (auto [answer, expected] : {std::pair{PreviewAnswer::Print, 1}, std::pair{PreviewAnswer::Close, 0}}) {
    PreviewOptions o;
    o.answer = answer;
    o.out = term.out();
    o.in = term.in();
    auto p = make_preview(o);
    EXPECT_FALSE(p->ShowsPages());
    EXPECT_EQ(show(*p, q), expected);
  }
  MemoryTerminal asked("n\n");
  EXPECT_TRUE(make_preview(on_terminal(asked, ""))->ShowsPages());
  EXPECT_TRUE(make_web_preview(nullptr)->ShowsPages());
  EXPECT_EQ(make_preview(PreviewOptions{})->Display(0, 1, 1, 1), 0) << "close by default";
  EXPECT_EQ(term.written(), "");
}

// On a terminal the user is asked at once, and until the answer is y or n;
// the end of the input is a no. No page is drawn unless asked for.
TEST(Preview, OnATerminalAsks) {
  struct Case {
    const char* input;
    uint8_t answer;
    PreviewEnd end;
  } cases[] = {{"y\n", 1, PreviewEnd::Answered}, {"n\n", 0, PreviewEnd::Answered},
               {"perhaps\nyes\n", 1, PreviewEnd::Answered}, {"", 0, PreviewEnd::InputEnded},
               {"Y", 1, PreviewEnd::Answered}, {"l\n", 0, PreviewEnd::InputEnded}};
  TempDir dir;
  testing::output::write_test_page(dir / "a.wmf", "A");
  testing::output::write_test_page(dir / "b.wmf", "B");
  PreviewQueue q = {dir / "a.wmf", dir / "b.wmf"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("input '") + c.input + "'");
    MemoryTerminal term(c.input);
    PreviewOptions o = on_terminal(term, dir / "pictures");
    o.answer = PreviewAnswer::Print;  // not used on a terminal
    PreviewEnd end = PreviewEnd::NotShown;
    o.end = &end;
    auto p = make_preview(o);
    EXPECT_EQ(show(*p, q), c.answer);
    EXPECT_EQ(end, c.end);
    const std::string said = term.written();
    EXPECT_THAT(said, HasSubstr("Preview: 2 pages"));
    EXPECT_THAT(said, HasSubstr("Print these pages? [y/n]"));
    EXPECT_FALSE(std::filesystem::exists(dir / "pictures")) << "nothing drawn unless asked for";
  }
}

// Before the answer: the list (20 pages at a time, or the pages named, with
// what each shows), one page drawn, the pages named drawn into a folder.
TEST(Preview, ListsAndDrawsOnlyThePagesAskedFor) {
  TempDir dir;
  testing::output::write_test_page(dir / "a.wmf", "A");
  if (!render_pages({dir / "a.wmf"}, dir / "probe.png", RenderFormat::Png).ok()) GTEST_SKIP() << "no PNG output";
  PreviewQueue q(25, String<256>(std::string(dir / "a.wmf")));
  struct Case {
    const char* input;
    std::vector<const char*> said;      // in this order
    std::vector<std::string> pictures;  // in the folder "pictures" (png_dir) or "out"
    std::vector<const char*> not_said;
  } cases[] = {
      {"l\nl\nn\n", {"      1  invoice 1", "     20  invoice 20", "(5 more: l again lists them)", "     25  invoice 25"},
       {}, {"     26"}},
      {"l 3-4,9\nn\n", {"      3  invoice 3", "      4  invoice 4", "      9  invoice 9"}, {}, {"      5  "}},
      {"l 30\nn\n", {"no such pages: 30 (the pages are 1 to 25)"}, {}, {}},
      {"7\nn\n", {"page 7 (invoice 7): "}, {"pictures/page007.png"}, {}},
      {"w 2-3,12 out\nn\n", {"3 pages drawn: "}, {"out/page002.png", "out/page003.png", "out/page012.png"}, {}},
      {"w 5 out\nn\n", {"page 5 drawn: "}, {"out/page005.png"}, {}},
      {"w 0 out\nn\n", {"no such pages: 0"}, {}, {}},
      // What the user typed comes back without its control characters.
      {"l \x1b[2J\nn\n", {"no such pages: \\x1B[2J"}, {}, {"\x1b"}},
      {"w 1\nwhat\nn\n", {"a page number draws that page", "a page number draws that page"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::filesystem::remove_all(dir / "pictures");
    std::filesystem::remove_all(dir / "out");
    MemoryTerminal term(c.input);
    PreviewOptions o = on_terminal(term, dir / "pictures");
    o.describe = [](size_t page) { return "invoice " + std::to_string(page + 1); };
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto p = make_preview(o);
    EXPECT_EQ(show(*p, q), 0);
    std::filesystem::current_path(cwd);
    const std::string said = term.written();
    size_t at = 0;
    for (const char* s : c.said) {
      at = said.find(s, at);
      ASSERT_NE(at, std::string::npos) << s << "\n" << said;
      ++at;
    }
    for (const char* s : c.not_said) EXPECT_THAT(said, ::testing::Not(HasSubstr(s)));
    size_t drawn = 0;
    for (const char* folder : {"pictures", "out"})
      if (std::filesystem::exists(dir / folder))
        drawn += static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir / folder), {}));
    EXPECT_EQ(drawn, c.pictures.size()) << said;
    for (const auto& pic : c.pictures) EXPECT_TRUE(std::filesystem::exists(dir / pic)) << pic;
  }
}

// In Spanish the question is Spanish and "s" (or "sí") is a yes; the English
// answers still count.
TEST(Preview, AsksInTheUsersLanguage) {
  testing::InSpanish es;
  TempDir dir;
  testing::output::write_test_page(dir / "a.wmf", "A");
  PreviewQueue q = {dir / "a.wmf"};
  struct Case {
    const char* input;
    uint8_t answer;
  } cases[] = {{"s\n", 1}, {"S\n", 1}, {"sí\n", 1}, {"n\n", 0}, {"no\n", 0}, {"quizá\ny\n", 1}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("input '") + c.input + "'");
    MemoryTerminal term(c.input);
    PreviewOptions o = on_terminal(term, dir / "pictures");
    auto p = make_preview(o);
    EXPECT_EQ(show(*p, q), c.answer);
    EXPECT_THAT(term.written(), HasSubstr("¿Imprimir estas páginas? [s/n]"));
    EXPECT_THAT(term.written(), HasSubstr("Vista previa: 1 página"));
  }
}

// Pictures drawn into a folder of the preview's own (none named) go with it:
// nothing of the preview stays in TMPDIR after it finishes.
TEST(Preview, ItsOwnPicturesGoWhenItFinishes) {
  TempDir dir;
  TempDir tmp;
  testing::output::write_test_page(dir / "a.wmf", "A");
  PreviewQueue q = {dir / "a.wmf"};
  const char* saved = std::getenv("TMPDIR");
  const std::string before = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  MemoryTerminal term("1\nn\n");
  PreviewOptions o = on_terminal(term, "");
  auto p = make_preview(o);
  p->Init(q);
  p->Display(0, 1, 1, 1);
  const bool drawn = !std::filesystem::is_empty(tmp.path());
  p->Kill();
  if (before.empty())
    ::unsetenv("TMPDIR");
  else
    ::setenv("TMPDIR", before.c_str(), 1);
  EXPECT_TRUE(drawn) << term.written();
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// Page names are file-system names: pages in a folder with an accented name
// are drawn like any others.
TEST(Preview, DrawsPagesFromAnAccentedFolder) {
  TempDir dir;
  const std::filesystem::path pages = dir / "páginas";
  std::filesystem::create_directories(pages);
  testing::output::write_test_page(pages / "a.wmf", "A");
  if (!render_pages({pages / "a.wmf"}, dir / "probe.png", RenderFormat::Png).ok()) GTEST_SKIP() << "no PNG output";
  PreviewQueue q = {(pages / "a.wmf").string()};
  MemoryTerminal term("1\nn\n");
  PreviewOptions o = on_terminal(term, dir / "pictures");
  auto p = make_preview(o);
  EXPECT_EQ(show(*p, q), 0);
  EXPECT_THAT(term.written(), ::testing::Not(HasSubstr("not drawn")));
  EXPECT_TRUE(std::filesystem::exists(dir / "pictures/page001.png"));
}

// After Imprimir the browser page says where the pages go: the print file
// by its full path, or the print queue.
TEST(Preview, TellsWhereImprimirSendsThePages) {
  const std::string here = std::filesystem::current_path().string();
  const struct {
    bool to_file;
    const char* file;
    const char* printer;
    std::string said;
  } cases[] = {
      {true, "out/f.pdf", "PDF", "Las páginas se imprimen en el archivo " + here + "/out/f.pdf."},
      {true, "/tmp/./x/../f.pdf", "PDF", "Las páginas se imprimen en el archivo /tmp/f.pdf."},
      {false, "", "Oficina_2", "Las páginas se imprimen en la cola de impresión Oficina_2."},
      {false, "", "", "No hay impresora: el sistema de impresión no tiene una predeterminada."},
  };
  for (const auto& c : cases) {
    testing::RecordingPrintJob job;
    job.print_to_file = c.to_file;
    job.file_name = c.file;
    job.printer_name = c.printer;
    EXPECT_EQ(print_target_text(job), c.said) << c.file << c.printer;
  }
}

}  // namespace
}  // namespace ech35
