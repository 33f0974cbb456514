// Interoperability: an invoice page written as WMF is read by an independent
// program, Inkscape, run headless. Its plain-SVG export holds the page's texts
// with their accents at their places, and its PNG agrees with this system's
// own replay of the same file.
//
// Inkscape is pointed at the project's fontconfig file, so that it draws the
// designed faces with the same installed faces as the replay does.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "base/cp1252.h"
#include "form/filled_run.h"
#include "page/fonts.h"
#include "render/page_helpers.h"
#include "render/replay.h"
#include "report/report_engine.h"
#include "render/written_page.h"

namespace ech35 {
namespace {

using testing::TempDir;

bool have_inkscape() { return std::system("command -v inkscape >/dev/null 2>&1") == 0; }

int inkscape(const std::string& args, const std::string& home) {
  const std::string cmd = "HOME='" + home + "' FONTCONFIG_FILE='" + fonts_config_file() + "' inkscape " + args +
                          " >/dev/null 2>&1";
  return std::system(cmd.c_str());
}

struct SvgText {
  double x, y;  // thousandths of an inch; x of the line when not first
  std::string anchor;
  std::string text;  // UTF-8, without the blanks Inkscape puts between runs
  bool first;        // the first run of its line: x is its own
};

std::string attr(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  size_t at = tag.find(key);
  if (at == std::string::npos) at = tag.find("\n" + name + "=\"");
  if (at == std::string::npos) {
    const std::string k2 = name + "=\"";
    at = tag.find(k2);
    if (at == std::string::npos || (at > 0 && !std::isspace(static_cast<unsigned char>(tag[at - 1])))) return {};
    at += k2.size();
  } else {
    at += key.size();
  }
  return tag.substr(at, tag.find('"', at) - at);
}

std::string unescape(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, std::strlen(from), to);
  return s;
}

// The texts of a plain SVG as Inkscape writes it: <text transform="matrix(..,e,f)">
// holding <tspan x y> lines with the text in inner tspans.
std::vector<SvgText> svg_texts(const std::string& svg) {
  std::vector<SvgText> out;
  const double px = 1000.0 / 96.0;
  for (size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const size_t end = svg.find("</text>", at);
    const std::string element = svg.substr(at, end - at);
    const std::string head = element.substr(0, element.find('>'));
    double e = 0, f = 0;
    const std::string transform = attr(head, "transform");
    if (transform.rfind("matrix(", 0) == 0) {
      double a, b, c, d;
      std::sscanf(transform.c_str(), "matrix(%lf,%lf,%lf,%lf,%lf,%lf)", &a, &b, &c, &d, &e, &f);
    } else if (transform.rfind("translate(", 0) == 0) {
      std::sscanf(transform.c_str(), "translate(%lf,%lf)", &e, &f);
    }
    const std::string style = attr(head, "style");
    std::string anchor = "start";
    if (style.find("text-anchor:middle") != std::string::npos) anchor = "middle";
    if (style.find("text-anchor:end") != std::string::npos) anchor = "end";
    double x = std::atof(attr(head, "x").c_str()), y = std::atof(attr(head, "y").c_str());
    // Lines are tspans with x and y; the runs of a line are inner tspans
    // placed after one another, shifted by dx and dy.
    double dy_sum = 0;
    bool first = true;
    for (size_t t = element.find("<tspan"); t != std::string::npos; t = element.find("<tspan", t + 1)) {
      const size_t close = element.find('>', t);
      const std::string tag = element.substr(t, close - t);
      if (!attr(tag, "x").empty()) {
        x = std::atof(attr(tag, "x").c_str());
        y = std::atof(attr(tag, "y").c_str());
        dy_sum = 0;
        first = true;
        continue;
      }
      const double dx = std::atof(attr(tag, "dx").c_str());
      dy_sum += std::atof(attr(tag, "dy").c_str());
      const size_t next = element.find('<', close);
      std::string content = unescape(element.substr(close + 1, next - close - 1));
      const size_t lead = content.find_first_not_of(' ');
      if (lead == std::string::npos) continue;
      const bool own_x = first && lead == 0 && std::fabs(dx) < 1e-3;
      content = content.substr(lead);
      out.push_back({(e + x) * px, (f + y + dy_sum) * px, anchor, content, own_x});
      first = false;
    }
  }
  return out;
}

class Inkscape : public testing::WrittenPage {
 protected:
  void SetUp() override {
    if (!have_inkscape()) GTEST_SKIP() << "inkscape is not installed";
    Write(/*second_logo=*/true);
  }
};

TEST_F(Inkscape, ThePlainSvgHoldsTheTextsWithTheirAccentsAtTheirPlaces) {
  ASSERT_EQ(inkscape("--export-type=svg --export-plain-svg --export-filename='" + dir / "page.svg" + "' '" + file + "'",
                     dir.path()),
            0);
  const auto texts = svg_texts(testing::read_file(dir / "page.svg"));
  ASSERT_FALSE(texts.empty());
  int checked = 0, placed = 0;
  for (const auto* t : testing::ops_of<TextRun>(page)) {
    if (t->text.empty()) continue;
    const std::string utf8 = to_utf8(t->text);
    const FontFace& face = font_face(t->font.face, t->font.weight);
    const double w = face.width(t->text, t->font.height);
    // Where the text starts: Inkscape turns right-aligned and most centred
    // texts into texts that start at the left end it measured.
    double start = t->x;
    if (t->anchor == TextAnchor::Right) start -= w;
    if (t->anchor == TextAnchor::Centre) start -= w / 2;
    const SvgText* found = nullptr;
    for (const auto& s : texts) {
      if (s.text != utf8 || std::fabs(s.y - t->baseline) > 2) continue;
      if (!s.first) {  // placed after another run of its line by Inkscape's own measure
        found = &s;
        continue;
      }
      const double sx = s.anchor == "middle" ? s.x - w / 2 : s.anchor == "end" ? s.x - w : s.x;
      // A left end is exact; a right end or a middle moves with the kerning
      // Inkscape applies when it measures (this system measures without).
      if (std::fabs(sx - start) <= (t->anchor == TextAnchor::Left ? 3 : 20)) {
        found = &s;
        ++placed;
      }
    }
    EXPECT_NE(found, nullptr) << utf8 << " at " << t->x << "," << t->baseline;
    ++checked;
  }
  EXPECT_GT(placed, 60);
  EXPECT_GE(checked, 80);
}

// Pixel agreement with the replay: both pictures at 100 dpi, Inkscape's over
// white. Inkscape kerns the texts it draws and this system does not, so the
// glyphs of a long line drift apart by a pixel or two; a pixel agrees when
// the other picture has a pixel of nearly the same colour within two pixels
// of it. The test allows 0.05 % of the page's pixels to disagree, either way.
TEST_F(Inkscape, ItsPictureAgreesWithTheReplay) {
  ASSERT_EQ(inkscape("--export-type=png --export-dpi=100 --export-background=white --export-background-opacity=1 "
                     "--export-filename='" +
                         dir / "inkscape.png" + "' '" + file + "'",
                     dir.path()),
            0);
  ASSERT_TRUE(render_pages({file}, dir / "replay.png", RenderFormat::Png, 100).ok());
  cairo_surface_t* a = cairo_image_surface_create_from_png((dir / "inkscape.png").c_str());
  cairo_surface_t* b = cairo_image_surface_create_from_png((dir / "replay.png").c_str());
  ASSERT_EQ(cairo_surface_status(a), CAIRO_STATUS_SUCCESS);
  const int w = cairo_image_surface_get_width(b), h = cairo_image_surface_get_height(b);
  ASSERT_EQ(w, 850);
  ASSERT_EQ(h, 1100);
  ASSERT_NEAR(cairo_image_surface_get_width(a), w, 1);
  ASSERT_NEAR(cairo_image_surface_get_height(a), h, 1);
  const int wa = std::min(w, cairo_image_surface_get_width(a)), ha = std::min(h, cairo_image_surface_get_height(a));
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  const bool alpha = cairo_image_surface_get_format(a) == CAIRO_FORMAT_ARGB32;
  auto grey = [&](const unsigned char* base, int stride, bool premultiplied, int x, int y) {
    const unsigned char* px = base + y * stride + 4 * x;
    int v = 0;
    for (int c = 0; c < 3; ++c) v += premultiplied ? px[c] + (255 - px[3]) : px[c];
    return v / 3;
  };
  std::vector<int> ga(static_cast<size_t>(wa * ha)), gb(static_cast<size_t>(wa * ha));
  int ink = 0;
  for (int y = 0; y < ha; ++y)
    for (int x = 0; x < wa; ++x) {
      ga[static_cast<size_t>(y * wa + x)] = grey(pa, sa, alpha, x, y);
      gb[static_cast<size_t>(y * wa + x)] = grey(pb, sb, false, x, y);
      ink += gb[static_cast<size_t>(y * wa + x)] < 128;
    }
  auto unmatched = [&](const std::vector<int>& from, const std::vector<int>& to) {
    int n = 0;
    for (int y = 0; y < ha; ++y)
      for (int x = 0; x < wa; ++x) {
        const int v = from[static_cast<size_t>(y * wa + x)];
        bool ok = false;
        for (int dy = -2; dy <= 2 && !ok; ++dy)
          for (int dx = -2; dx <= 2 && !ok; ++dx) {
            const int xx = x + dx, yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= wa || yy >= ha) continue;
            ok = std::abs(to[static_cast<size_t>(yy * wa + xx)] - v) <= 96;
          }
        n += !ok;
      }
    return n;
  };
  const int missing_in_replay = unmatched(ga, gb), missing_in_inkscape = unmatched(gb, ga);
  const double pixels = static_cast<double>(wa) * ha;
  EXPECT_GT(ink, 10000);  // the page is not blank
  EXPECT_LT(missing_in_replay / pixels, 0.0005) << missing_in_replay << " pixels of Inkscape's page disagree";
  EXPECT_LT(missing_in_inkscape / pixels, 0.0005) << missing_in_inkscape << " pixels of the replay disagree";
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
}

// A page with both demo logos (the company mark and the seal, written by
// `ech35 demo-db`) stays small, and Inkscape draws the logos where the
// replay draws them: within each logo's rectangle, the two pictures agree.
class InkscapeDemoLogos : public testing::WrittenPage {
 protected:
  void SetUp() override {
    if (!have_inkscape()) GTEST_SKIP() << "inkscape is not installed";
    const std::string cmd = std::string(ECH35_BINARY) + " demo-db '" + dir / "demo.db" + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    WriteWith(dir / "demo-logo.png", dir / "demo-seal.png");
  }
};

TEST_F(InkscapeDemoLogos, ThePageIsSmallAndInkscapeDrawsTheLogosWhereTheReplayDoes) {
  EXPECT_LT(testing::read_file(file).size(), 100000u);
  const auto images = testing::ops_of<ImageOp>(page);
  ASSERT_EQ(images.size(), 2u);
  ASSERT_EQ(inkscape("--export-type=png --export-dpi=100 --export-background=white --export-background-opacity=1 "
                     "--export-filename='" +
                         dir / "inkscape.png" + "' '" + file + "'",
                     dir.path()),
            0);
  ASSERT_TRUE(render_pages({file}, dir / "replay.png", RenderFormat::Png, 100).ok());
  cairo_surface_t* a = cairo_image_surface_create_from_png((dir / "inkscape.png").c_str());
  cairo_surface_t* b = cairo_image_surface_create_from_png((dir / "replay.png").c_str());
  ASSERT_EQ(cairo_surface_status(a), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_surface_status(b), CAIRO_STATUS_SUCCESS);
  const bool alpha = cairo_image_surface_get_format(a) == CAIRO_FORMAT_ARGB32;
  auto rgb = [](cairo_surface_t* s, bool premultiplied, int x, int y, int c) {
    const unsigned char* px = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + 4 * x;
    return premultiplied ? px[c] + (255 - px[3]) : px[c];
  };
  for (const ImageOp* im : images) {
    // The rectangle at 100 dpi, two pixels in from its edges.
    const int x0 = im->dest.x / 10 + 2, y0 = im->dest.y / 10 + 2;
    const int x1 = im->dest.right() / 10 - 2, y1 = im->dest.bottom() / 10 - 2;
    int differ = 0, inked = 0, n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x, ++n) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(rgb(a, alpha, x, y, c) - rgb(b, false, x, y, c)));
        differ += d > 48;
        inked += rgb(b, false, x, y, 0) < 160 || rgb(b, false, x, y, 2) < 160;
      }
    EXPECT_GT(inked, n / 4) << "logo at " << im->dest.x << "," << im->dest.y << " is blank in the replay";
    EXPECT_LT(differ, n / 50) << differ << " of " << n << " pixels of the logo at " << im->dest.x << ","
                              << im->dest.y << " disagree";
  }
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
}

}  // namespace
}  // namespace ech35
