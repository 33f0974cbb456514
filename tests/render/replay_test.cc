// Replay of page files into PDF, PNG and SVG, and the commands over them.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>

#include "form/filled_run.h"
#include "render/page_helpers.h"
#include "render/page_output.h"
#include "render/replay.h"
#include "report/report_engine.h"
#include "render/wmf.h"
#include "render/written_page.h"
#include "support/command.h"

namespace ech35 {
namespace {

using testing::TempDir;

// The search resumes one character past each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// An invoice page with a logo, as the engine writes it.
class Replay : public testing::WrittenPage {
 protected:
  // Runs before each test, so every test starts from a freshly written page: file is its path on
  // disk, page the display list it was made from, and dir the place for the test's own output.
  void SetUp() override { Write(/*second_logo=*/false); }
};

TEST_F(Replay, APdfHoldsEveryPageWithItsFontsEmbeddedAsSubsets) {
  ASSERT_TRUE(render_pages({file, file, file}, dir / "out.pdf", RenderFormat::Pdf).ok());
  const std::string pdf = testing::read_file(dir / "out.pdf");
  // rfind limited to position 0 can match only at the very start, so this tests a prefix without
  // searching the whole file.
  ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
  // The character after /Page is part of each pattern, so the page tree's /Type /Pages is not
  // counted as a page. Whichever of the three separators the writer uses, the sum is the number of
  // pages.
  EXPECT_EQ(count(pdf, "/Type /Page\n") + count(pdf, "/Type /Page ") + count(pdf, "/Type /Page>"), 3u);
  EXPECT_GE(count(pdf, "/FontFile2"), 3u);  // Liberation Sans regular and bold, Cardo bold
  // A subset's font name in a PDF carries a tag and a plus sign before the face's name, so the
  // plus shows that the face was embedded as a subset.
  EXPECT_NE(pdf.find("+LiberationSans"), std::string::npos);
  EXPECT_NE(pdf.find("+Cardo"), std::string::npos);
  // The logo is stored once for the three pages.
  EXPECT_EQ(count(pdf, "/Subtype /Image"), 1u);
  // Subsets, not whole faces: Liberation Sans alone is about 400 KB.
  EXPECT_LT(pdf.size(), 250000u);
}

TEST_F(Replay, ThePdfTextIsUnicode) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  ASSERT_TRUE(render_pages({file}, dir / "out.pdf", RenderFormat::Pdf).ok());
  ASSERT_EQ(std::system(("pdftotext -layout '" + dir / "out.pdf" + "' '" + dir / "out.txt" + "'").c_str()), 0);
  const std::string text = testing::read_file(dir / "out.txt");
  // The expected words are UTF-8. One literal is split before "a. Ltda." because a is a
  // hexadecimal digit and would otherwise be read as part of the escape \xAD.
  for (const char* s : {"Se\xC3\xB1or(es):", "Distribuciones Pe\xC3\xB1\xC3\xA1 y C\xC3\xAD" "a. Ltda.", "1,804,003.09",
                        "FACTURA ORIGINAL"})
    EXPECT_NE(text.find(s), std::string::npos) << s;
}

TEST_F(Replay, PngAndSvgHoldTheFirstPage) {
  ASSERT_TRUE(render_pages({file}, dir / "out.png", RenderFormat::Png, 50).ok());
  cairo_surface_t* png = cairo_image_surface_create_from_png((dir / "out.png").c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  // The page is 8.5 by 11 inches, so 50 dots per inch give 425 by 550 pixels; in the SVG the same
  // width is 8.5 * 72 = 612 points.
  EXPECT_EQ(cairo_image_surface_get_width(png), 425);
  EXPECT_EQ(cairo_image_surface_get_height(png), 550);
  cairo_surface_destroy(png);
  ASSERT_TRUE(render_pages({file}, dir / "out.svg", RenderFormat::Svg).ok());
  const std::string svg = testing::read_file(dir / "out.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("width=\"612pt\""), std::string::npos);
}

// The replay of the file draws exactly what drawing the engine's own display
// list draws.
TEST_F(Replay, TheFileReplaysTheDisplayListTheEngineWrote) {
  Page back;
  WmfReader reader;
  ASSERT_TRUE(reader.ReadFile(file, &back).ok());
  EXPECT_EQ(back, page);

  // Page units are thousandths of an inch. At 100 dots per inch one unit is 0.1 pixel, hence the
  // scale below: 8500 units become 850 pixels, the size the replay must have to be compared.
  const int w = 850, h = 1100;
  cairo_surface_t* direct = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(direct);
  // A new surface is all zeros, which is black in RGB24, so the paper has to be painted white
  // before anything is drawn on it.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, 0.1, 0.1);
  PagePainter painter;
  painter.Draw(cr, page);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixels are read directly, so that pending drawing has
  // reached the memory.
  cairo_surface_flush(direct);
  ASSERT_TRUE(render_pages({file}, dir / "replay.png", RenderFormat::Png, 100).ok());
  cairo_surface_t* replay = cairo_image_surface_create_from_png((dir / "replay.png").c_str());
  ASSERT_EQ(cairo_image_surface_get_width(replay), w);
  const unsigned char* a = cairo_image_surface_get_data(direct);
  const unsigned char* b = cairo_image_surface_get_data(replay);
  // Rows lie a stride apart, and each surface is asked for its own. Of the four bytes of a pixel
  // only the three colour bytes are compared; the fourth holds no colour.
  const int sa = cairo_image_surface_get_stride(direct), sb = cairo_image_surface_get_stride(replay);
  int differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) differing += a[y * sa + 4 * x + c] != b[y * sb + 4 * x + c];
  EXPECT_EQ(differing, 0);
  cairo_surface_destroy(direct);
  cairo_surface_destroy(replay);
}

TEST_F(Replay, Errors) {
  testing::write_file(dir / "bad.wmf", "not a metafile at all, not at all...");
  struct Case {
    const char* what;
    std::vector<std::string> pages;
    std::string out;
    RenderFormat format;
    double dpi;
  };
  // Each case has a single thing wrong. The missing page comes after a good one, so a failure past
  // the first page must be reported as well.
  const Case cases[] = {
      {"no pages", {}, dir / "a.pdf", RenderFormat::Pdf, 150},
      {"missing page", {file, dir / "missing.wmf"}, dir / "b.pdf", RenderFormat::Pdf, 150},
      {"corrupt page", {dir / "bad.wmf"}, dir / "c.png", RenderFormat::Png, 150},
      {"unwritable output", {file}, dir / "no/such/dir/d.pdf", RenderFormat::Pdf, 150},
      {"resolution", {file}, dir / "e.png", RenderFormat::Png, 0},
  };
  for (const auto& c : cases) EXPECT_FALSE(render_pages(c.pages, c.out, c.format, c.dpi).ok()) << c.what;
}

// The commands, run as a user runs them.
std::string run_command(const std::string& args, int* status) {
  // Standard error is joined to the output, so a failed expectation can print the command's own
  // message.
  const testing::CommandResult r = testing::run_ech35(args + " 2>&1");
  *status = r.status;
  return r.out;
}

TEST_F(Replay, TheRenderAndInspectCommands) {
  int status = -1;
  run_command("render '" + file + "' '" + dir / "cmd.png" + "' --dpi 30", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(testing::exists(dir / "cmd.png"));
  run_command("render '" + file + "' '" + file + "' '" + dir / "cmd.pdf" + "'", &status);
  EXPECT_EQ(status, 0);
  const std::string listing = run_command("inspect '" + file + "'", &status);
  EXPECT_EQ(status, 0);
  // X, baseline, face, size, weight, alignment, text.
  const TextRun* t = testing::text_run(page, "Se\xF1or(es):");
  ASSERT_NE(t, nullptr);
  // The page holds the text in Windows-1252, with ñ as the one byte F1, while the listing is
  // UTF-8, with ñ as C3 B1. The closing newline makes the text match to its end.
  const std::string line = std::to_string(t->x) + "\t" + std::to_string(t->baseline) +
                           "\tArial\t8\t700\tleft\tSe\xC3\xB1or(es):\n";
  EXPECT_NE(listing.find(line), std::string::npos) << listing.substr(0, 400);
  EXPECT_NE(listing.find("\tGaramond\t9\t700\tright\t1,804,003.09\n"), std::string::npos);
  // Mistakes of the command line are status 2, a file that cannot be read 1.
  struct Bad {
    std::string args;
    int status;
  };
  // In order: an output extension that names no format, no output given, two pages for a PNG,
  // which holds one, and an unreadable file.
  for (const Bad& b : {Bad{"render '" + file + "' '" + dir / "x.txt" + "'", 2}, Bad{"render '" + file + "'", 2},
                       Bad{"render '" + file + "' '" + file + "' '" + dir / "x.png" + "'", 2},
                       Bad{"inspect '" + dir / "missing.wmf" + "'", 1}}) {
    const std::string out = run_command(b.args, &status);
    EXPECT_EQ(status, b.status) << b.args << "\n" << out;
  }
}

}  // namespace
}  // namespace ech35

namespace ech35 {
namespace {

// The project's PDF writer, read back by an independent reader (poppler's
// pdftoppm): the page it rasterises agrees with the replay's PNG, pixel for
// pixel within two pixels and a small share of disagreeing pixels (the two
// rasterisers anti-alias and place hairlines differently).
TEST_F(Replay, ThePdfReadsBackAsTheSamePage) {
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm is not installed";
  ASSERT_TRUE(render_pages({file, file}, dir / "two.pdf", RenderFormat::Pdf).ok());
  // Only the second page is rasterised, at the replay's 100 dots per inch, so a page after the
  // first is what gets checked.
  ASSERT_EQ(std::system(("pdftoppm -r 100 -f 2 -l 2 -png '" + dir / "two.pdf" + "' '" + dir / "pdf" + "'").c_str()), 0);
  ASSERT_TRUE(render_pages({file}, dir / "replay.png", RenderFormat::Png, 100).ok());
  // pdftoppm may pad the page number with zeros, so either name is accepted.
  std::string rasterised = dir / "pdf-2.png";
  if (!testing::exists(rasterised)) rasterised = dir / "pdf-02.png";
  cairo_surface_t* a = cairo_image_surface_create_from_png(rasterised.c_str());
  cairo_surface_t* b = cairo_image_surface_create_from_png((dir / "replay.png").c_str());
  ASSERT_EQ(cairo_surface_status(a), CAIRO_STATUS_SUCCESS) << rasterised;
  ASSERT_EQ(cairo_image_surface_get_width(a), 850);
  ASSERT_EQ(cairo_image_surface_get_height(a), 1100);
  auto grey = [](cairo_surface_t* s, int x, int y) {
    const unsigned char* px = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + 4 * x;
    return (px[0] + px[1] + px[2]) / 3;
  };
  // Counts the pixels of one image that have no pixel within two places in the other whose grey
  // differs by at most 96. The window is cut off at the page's edges, and the search stops at the
  // first match.
  auto unmatched = [&](cairo_surface_t* from, cairo_surface_t* to) {
    int n = 0;
    for (int y = 0; y < 1100; ++y)
      for (int x = 0; x < 850; ++x) {
        const int v = grey(from, x, y);
        bool ok = false;
        for (int dy = -2; dy <= 2 && !ok; ++dy)
          for (int dx = -2; dx <= 2 && !ok; ++dx)
            if (x + dx >= 0 && y + dy >= 0 && x + dx < 850 && y + dy < 1100) ok = std::abs(grey(to, x + dx, y + dy) - v) <= 96;
        n += !ok;
      }
    return n;
  };
  // The limit is 9350 of the 935000 pixels. Both directions are needed: a thin line present only
  // in a is unmatched from a, but from b the white pixels there still find white beside the line.
  EXPECT_LT(unmatched(a, b), 850 * 11);  // 0.1 %
  EXPECT_LT(unmatched(b, a), 850 * 11);
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
}

TEST_F(Replay, EachPdfPageHasItsOwnPaper) {
  // Only the paper changes; the operations stay the same, so the two MediaBox entries can differ
  // only through width and height: 11000 units are 11 inches, or 792 points.
  Page landscape = page;
  landscape.width = 11000;
  landscape.height = 8500;
  auto out = make_page_output(RenderFormat::Pdf, dir / "mixed.pdf", 150);
  ASSERT_TRUE(out->AddPage(page).ok());
  ASSERT_TRUE(out->AddPage(landscape).ok());
  // The file is read only after Finish, which completes it.
  ASSERT_TRUE(out->Finish().ok());
  const std::string pdf = testing::read_file(dir / "mixed.pdf");
  EXPECT_NE(pdf.find("/MediaBox [0 0 612 792]"), std::string::npos);
  EXPECT_NE(pdf.find("/MediaBox [0 0 792 612]"), std::string::npos);
  EXPECT_NE(pdf.find("/Count 2"), std::string::npos);
}

}  // namespace
}  // namespace ech35
