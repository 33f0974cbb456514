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

uint8_t show(PrintPreviewClass& p, PreviewQueue& q) {
  p.Init(q);
  p.SetOption(1, 1);
  p.SetOption(2, 1);
  const uint8_t answer = p.Display(0, 1, 1, 1);
  p.Kill();
  return answer;
}

// Without a terminal the answer is the one given, and nothing is written.
TEST(Preview, WithoutATerminalGivesTheSetAnswer) {
  MemoryTerminal term("y\n");
  PreviewQueue q = {"/tmp/a.wmf"};
  for (auto [answer, expected] : {std::pair{PreviewAnswer::Print, 1}, std::pair{PreviewAnswer::Close, 0}}) {
    PreviewOptions o;
    o.answer = answer;
    o.out = term.out();
    o.in = term.in();
    auto p = make_preview(o);
    EXPECT_EQ(show(*p, q), expected);
  }
  EXPECT_EQ(make_preview(PreviewOptions{})->Display(0, 1, 1, 1), 0) << "close by default";
  EXPECT_EQ(term.written(), "");
}

// On a terminal: the pages are listed, drawn into the named folder, and the
// user is asked until the answer is y or n; the end of the input is a no.
TEST(Preview, OnATerminalAsks) {
  struct Case {
    const char* input;
    uint8_t answer;
  } cases[] = {{"y\n", 1}, {"n\n", 0}, {"perhaps\nyes\n", 1}, {"", 0}, {"Y", 1}};
  TempDir dir;
  testing::output::write_test_page(dir / "a.wmf", "A");
  testing::output::write_test_page(dir / "b.wmf", "B");
  PreviewQueue q = {dir / "a.wmf", dir / "b.wmf"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("input '") + c.input + "'");
    MemoryTerminal term(c.input);
    PreviewOptions o;
    o.interactive = true;
    o.answer = PreviewAnswer::Print;  // not used on a terminal
    o.png_dir = dir / "pictures";
    o.out = term.out();
    o.in = term.in();
    auto p = make_preview(o);
    EXPECT_EQ(show(*p, q), c.answer);
    const std::string said = term.written();
    EXPECT_THAT(said, HasSubstr("Preview: 2 pages"));
    EXPECT_THAT(said, HasSubstr("Print these pages? [y/n]"));
    if (render_pages({dir / "a.wmf"}, dir / "probe.png", RenderFormat::Png).ok()) {
      EXPECT_TRUE(std::filesystem::exists(dir / "pictures/page001.png"));
      EXPECT_TRUE(std::filesystem::exists(dir / "pictures/page002.png"));
      EXPECT_THAT(said, HasSubstr(dir / "pictures"));
    } else {
      EXPECT_THAT(said, HasSubstr("not drawn"));
    }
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
    PreviewOptions o;
    o.interactive = true;
    o.png_dir = dir / "pictures";
    o.out = term.out();
    o.in = term.in();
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
  MemoryTerminal term("n\n");
  PreviewOptions o;
  o.interactive = true;
  o.out = term.out();
  o.in = term.in();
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
  MemoryTerminal term("n\n");
  PreviewOptions o;
  o.interactive = true;
  o.png_dir = dir / "pictures";
  o.out = term.out();
  o.in = term.in();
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
