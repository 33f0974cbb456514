// The PDF writer's own number writing (as fmt writes the same numbers), and
// its pages made and compressed on threads: the same file as page by page, a
// failed write reported, and nothing left behind by a file not completed.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "page/fonts.h"
#include "render/page_helpers.h"
#include "render/page_output.h"
#include "render/pdf_syntax.h"
#include "render/srgb_profile.h"
#include "tests/support/fault_fs.h"

namespace ech35 {
namespace {

std::string fixed1(double v) {
  std::string s;
  pdf::Line(s).Fixed1(v);
  return s;
}

TEST(PdfSyntax, NumbersComeOutAsFmtWritesThem) {
  // Tenths: ties to the even tenth (0.25 is exact, 0.35 is not a tie), the
  // sign of every negative value kept, the values too large for the
  // hand-made path, and those that are not numbers.
  const double tenths[] = {0,       -0.0,      0.04,   -0.04,      0.05,          -0.05,   0.25,   0.35,
                           1.25,    -1.25,     2.5,    5894.75,    6520,          -6520.95, 9.95,  99.95,
                           0.95,    123456.45, 1e14 + 0.25, 999999999999999.9, 1e15,  -1e15,   1e300, 5e-324,
                           INFINITY, -INFINITY, NAN};
  for (double v : tenths) EXPECT_EQ(fixed1(v), fmt::format("{:.1f}", v)) << v;
  // Positions as text placement makes them: thousandths of an inch less a
  // width summed from advances, so any fraction.
  std::mt19937_64 random(35);
  std::uniform_real_distribution<double> position(-20000, 20000);
  for (int i = 0; i < 200000; ++i) {
    const double v = i % 2 ? position(random) : std::round(position(random) * 20) / 20;  // half the values on x.x5
    ASSERT_EQ(fixed1(v), fmt::format("{:.1f}", v)) << fmt::format("{:.17g}", v);
  }

  std::vector<long long> integers = {0, 7, -7, 10, 99, -100, INT_MAX, INT_MIN, LLONG_MAX, LLONG_MIN};
  // Every count of digits, at both of its ends (the digits are counted by
  // comparing up to five of them).
  for (long long p = 10; p <= 1000000000000000000LL; p *= 10)
    for (long long v : {p - 1, p, p + 1, -(p - 1), -p}) integers.push_back(v);
  for (long long v : integers) {
    std::string s;
    pdf::Line(s) << v;
    EXPECT_EQ(s, fmt::format("{}", v));
    if (v < INT_MIN || v > INT_MAX) continue;  // ints have digits of their own
    std::string i;
    pdf::Line(i) << static_cast<int>(v);
    EXPECT_EQ(i, fmt::format("{}", v));
  }
  const unsigned long sizes[] = {0, 9, 10, 99999, 100000, 100001, ULONG_MAX};
  for (unsigned long v : sizes) {
    std::string s;
    pdf::Line(s) << v;
    EXPECT_EQ(s, fmt::format("{}", v));
  }
  const long offsets[] = {0, 9, 1234567890, 12345678901, -5};
  for (long v : offsets) {
    std::string s;
    pdf::Line(s).Padded10(v);
    EXPECT_EQ(s, fmt::format("{:010d}", v));
  }
}

// Eight bytes hold a byte a string escapes when, and only when, one of
// them is ( ) \ or CR: every byte value at every place, beside bytes just
// above and below them.
TEST(PdfSyntax, EightBytesAtOnceFindWhatAStringEscapes) {
  auto escaped = [](unsigned char c) { return c == '(' || c == ')' || c == '\\' || c == '\r'; };
  for (const char fill : {'a', '\0', '\x27', '\x2A', '\x5B', '\x5D', '\x0C', '\x0E', '\xFF', '\x80'}) {
    for (int at = 0; at < 8; ++at) {
      for (int c = 0; c < 256; ++c) {
        char bytes[8];
        std::memset(bytes, fill, 8);
        bytes[at] = static_cast<char>(c);
        const bool want = escaped(static_cast<unsigned char>(c)) || escaped(static_cast<unsigned char>(fill));
        ASSERT_EQ(pdf::has_escaped(bytes), want) << "byte " << c << " at " << at << " among " << int(fill);
      }
    }
  }
}

TEST(PdfSyntax, ALineLongerThanItsBufferKeepsItsOrder) {
  std::string s, want;
  {
    pdf::Line l(s);
    for (int i = 0; i < 300; ++i) {
      const std::string word(static_cast<size_t>(i % 7) * 60, static_cast<char>('a' + i % 26));
      l << i << ' ' << word << ' ';
      l.Fixed1(i / 3.0) << '\n';
      want += fmt::format("{} {} {:.1f}\n", i, word, i / 3.0);
    }
  }
  EXPECT_EQ(s, want);
}

// Pages that exercise every way the writer keeps state across pages: fonts
// first used late, a picture first drawn on page 17 (its object goes between
// two pages), papers of two sizes, clips and texts to escape.
std::vector<Page> mixed_pages(int n) {
  auto logo = std::make_shared<Bitmap>();
  logo->width = 6;
  logo->height = 4;
  logo->stride = 20;
  logo->bgr.assign(80, 0);
  for (size_t i = 0; i < logo->bgr.size(); ++i) logo->bgr[i] = static_cast<uint8_t>(i * 37);
  std::vector<Page> pages;
  for (int p = 0; p < n; ++p) {
    Page page;
    if (p % 5 == 3) std::swap(page.width, page.height);
    for (int i = 0; i < 40; ++i) {
      TextRun t;
      t.font.face = i % 3 == 0 ? "Arial" : "Garamond";
      t.font.weight = p > 30 && i % 4 == 0 ? 700 : 400;
      t.font.height = 100 + i % 5 * 13;
      t.font.color = i % 7 == 0 ? 0x3366CC : 0;
      t.x = 300 + i * 97;
      t.baseline = 500 + i * 211;
      t.anchor = static_cast<TextAnchor>(i % 3);
      t.opaque = i % 6 == 0;
      t.clipped = i % 4 == 1;
      t.box = {t.x - 50, t.baseline - 120, 900, 150};
      t.text = fmt::format("Página {} (línea {}) \\ {}\r", p + 1, i, std::string(static_cast<size_t>(i % 9), 'w'));
      page.ops.emplace_back(std::move(t));
      if (i % 8 == 0) page.ops.emplace_back(RectOp{{200, 400 + i * 200, 3000, 180}, i % 3, i % 16 == 0, 0xEEEEEE});
      if (i % 8 == 4) page.ops.emplace_back(LineOp{200, 600 + i * 200, 8000, 600 + i * 200, 5 + i % 3});
    }
    page.ops.emplace_back(ClipBegin{{100, 100, 4000, 4000}});
    if (p >= 16) page.ops.emplace_back(ImageOp{{400, 300, 1200, 800}, logo});
    page.ops.emplace_back(ClipEnd{});
    pages.push_back(std::move(page));
  }
  return pages;
}

// shared: the pages given to be kept (their streams made on the writer's
// threads), else by reference (made on the caller's).
std::string write_pdf(const std::vector<Page>& pages, const std::string& path, int threads, bool shared) {
  auto out = make_pdf_writer(path, default_file_system(), threads);
  for (const Page& p : pages) {
    if (!(shared ? out->AddSharedPage(std::make_shared<const Page>(p)) : out->AddPage(p)).ok()) return "";
  }
  if (!out->Finish().ok()) return "";
  return testing::read_file(path);
}

// The profile compressed at build time is what compressing the installed
// one makes now, and is used only for exactly those bytes: any other profile
// (changed, cut short, grown) is compressed by the writer as before.
TEST(PdfWriter, TheProfileCompressedAtBuildTimeIsTheOneCompressedNow) {
  const std::string profile = testing::read_file(kSrgbProfilePath);
  if (profile.empty()) GTEST_SKIP() << "no profile installed at " << kSrgbProfilePath;
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);  // the writer's level
  ASSERT_NE(c, nullptr);
  std::string now(libdeflate_zlib_compress_bound(c, profile.size()), '\0');
  now.resize(libdeflate_zlib_compress(c, profile.data(), profile.size(), now.data(), now.size()));
  libdeflate_free_compressor(c);
  EXPECT_EQ(built_packed_profile(profile), now);
  std::string changed = profile;
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 1);
  const struct {
    const char* what;
    std::string bytes;
  } others[] = {{"one byte changed", changed},
                {"cut short", profile.substr(0, profile.size() - 1)},
                {"grown", profile + '\0'},
                {"empty", ""}};
  for (const auto& o : others) EXPECT_TRUE(built_packed_profile(o.bytes).empty()) << o.what;
}

TEST(PdfWriter, PagesDoneOnThreadsMakeTheFilePageByPageMakes) {
  testing::TempDir dir;
  const std::vector<Page> pages = mixed_pages(60);
  const std::string alone = write_pdf(pages, dir / "alone.pdf", 0, false);
  ASSERT_NE(alone.find("/Subtype /Image"), std::string::npos);
  ASSERT_NE(alone.find("/Count 60"), std::string::npos);
  for (int threads : {0, 1, 3, 8}) {
    for (bool shared : {false, true}) {
      EXPECT_EQ(write_pdf(pages, dir / "threads.pdf", threads, shared), alone)
          << threads << " threads, pages " << (shared ? "kept" : "by reference");
    }
  }
}

// The font files embedded (subsets: the glyphs shown kept, the others left
// empty, the numbering unchanged) draw every glyph shown exactly as the
// installed face does, whatever runs of neighbouring glyphs the text uses;
// so with the fonts made on threads.
TEST(PdfWriter, EmbeddedSubsetsDrawTheGlyphsShownAsTheFaceDoes) {
  testing::TempDir dir;
  const std::string text = "Ab Zz 019 ,.;: \xe1\xe9\xf1 Wjq";  // runs, gaps and glyphs far apart (Windows-1252)
  Page page;
  const std::pair<const char*, int> faces[] = {{"Arial", 400}, {"Arial", 700}, {"Garamond", 700}};
  for (const auto& [face, weight] : faces) {
    TextRun t;
    t.font.face = face;
    t.font.weight = weight;
    t.font.height = 120;
    t.x = 300;
    t.baseline = 500 + 300 * static_cast<int>(page.ops.size());
    t.text = text;
    page.ops.emplace_back(std::move(t));
  }
  for (int threads : {0, 3}) {
    const std::string pdf = write_pdf({page}, dir / "fonts.pdf", threads, true);
    std::vector<std::string> files;  // the font files, inflated, in the order written
    for (size_t at = pdf.find("/Length1 "); at != std::string::npos; at = pdf.find("/Length1 ", at + 1)) {
      const size_t length = std::stoul(pdf.substr(pdf.rfind("/Length ", at) + 8));
      const size_t length1 = std::stoul(pdf.substr(at + 9));
      const size_t data = pdf.find("stream\n", at) + 7;
      std::string file(length1, '\0');
      uLongf n = length1;
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(file.data()), &n, reinterpret_cast<const Bytef*>(pdf.data() + data),
                           length),
                Z_OK);
      files.push_back(file);
    }
    ASSERT_EQ(files.size(), 3u) << threads;
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (size_t i = 0; i < files.size(); ++i) {
      const FontFace& installed = font_face(faces[i].first, faces[i].second);
      FT_Face sub = nullptr;
      ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(files[i].data()),
                                   static_cast<FT_Long>(files[i].size()), 0, &sub),
                0);
      FT_Face own = nullptr;
      ASSERT_EQ(FT_New_Face(lib, installed.file.c_str(), installed.index, &own), 0);
      for (unsigned char c : text) {
        const FT_UInt g = installed.glyph[c];
        ASSERT_NE(g, 0u) << c;
        ASSERT_EQ(FT_Load_Glyph(own, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        ASSERT_EQ(FT_Load_Glyph(sub, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        const FT_Outline& a = own->glyph->outline;
        const FT_Outline& b = sub->glyph->outline;
        ASSERT_EQ(a.n_points, b.n_points) << faces[i].first << " " << c;
        ASSERT_EQ(a.n_contours, b.n_contours) << faces[i].first << " " << c;
        for (int k = 0; k < a.n_points; ++k) {
          EXPECT_EQ(a.points[k].x, b.points[k].x) << faces[i].first << " " << c << " point " << k;
          EXPECT_EQ(a.points[k].y, b.points[k].y) << faces[i].first << " " << c << " point " << k;
        }
      }
      // A glyph not shown is empty in the subset.
      const FT_UInt unused = installed.glyph[static_cast<unsigned char>('x')];
      ASSERT_EQ(FT_Load_Glyph(sub, unused, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
      EXPECT_EQ(sub->glyph->outline.n_points, 0) << faces[i].first;
      FT_Done_Face(sub);
      FT_Done_Face(own);
    }
    FT_Done_FreeType(lib);
  }
}

// The cross-reference table and the page tree, read from the file: every
// object is where the table says it begins, and the page tree names the
// page objects in the order they are in the file, also past the picture
// written between two pages.
TEST(PdfWriter, TheTableAndThePageTreeNameEveryObjectWhereItIs) {
  testing::TempDir dir;
  const std::string pdf = write_pdf(mixed_pages(60), dir / "out.pdf", 3, true);
  ASSERT_FALSE(pdf.empty());
  const size_t xref = std::stoul(pdf.substr(pdf.rfind("startxref\n") + 10));
  ASSERT_EQ(pdf.compare(xref, 7, "xref\n0 "), 0);
  const size_t size = std::stoul(pdf.substr(xref + 7));
  EXPECT_NE(pdf.find(fmt::format("trailer\n<< /Size {} ", size), xref), std::string::npos);
  size_t row = pdf.find('\n', xref + 7) + 1;
  ASSERT_EQ(pdf.compare(row, 20, "0000000000 65535 f \n"), 0);
  std::vector<size_t> at(size, 0);
  for (size_t n = 1; n < size; ++n) {
    row += 20;
    ASSERT_EQ(pdf.compare(row + 10, 10, " 00000 n \n"), 0) << "entry " << n;
    at[n] = std::stoul(pdf.substr(row, 10));
    EXPECT_EQ(pdf.compare(at[n], fmt::format("{} 0 obj\n", n).size(), fmt::format("{} 0 obj\n", n)), 0)
        << "object " << n << " at " << at[n];
  }
  // The page objects in the file's order.
  std::vector<std::pair<size_t, size_t>> by_place;
  for (size_t n = 1; n < size; ++n)
    if (pdf.compare(pdf.find('\n', at[n]) + 1, 17, "<< /Type /Page /P") == 0) by_place.emplace_back(at[n], n);
  std::sort(by_place.begin(), by_place.end());
  std::string kids;
  for (const auto& [place, n] : by_place) kids += fmt::format("{} 0 R ", n);
  ASSERT_EQ(by_place.size(), 60u);
  EXPECT_NE(pdf.find(fmt::format("<< /Type /Pages /Kids [ {}] /Count 60 >>", kids)), std::string::npos);
}

TEST(PdfWriter, AFailedWriteIsReportedAndLeavesNoFile) {
  const std::vector<Page> pages = mixed_pages(60);
  struct Case {
    const char* what;
    testing::FsOp op;
    int n;
    bool sticky;
  };
  const Case cases[] = {
      {"first write", testing::FsOp::Write, 1, false},
      {"a write in the middle", testing::FsOp::Write, 2, false},
      {"disk full from the second write on", testing::FsOp::Write, 2, true},
      {"the sync", testing::FsOp::Sync, 1, false},
      {"the rename", testing::FsOp::Rename, 1, false},
  };
  for (const Case& c : cases) {
    for (int threads : {0, 3}) {
      SCOPED_TRACE(fmt::format("{}, {} threads", c.what, threads));
      testing::TempDir dir;
      testing::FaultFileSystem fs;
      fs.Fail(c.op, c.n, ENOSPC, c.sticky);
      auto out = make_pdf_writer(dir / "out.pdf", fs, threads);
      Status st = Status::Ok();
      for (const Page& p : pages) {
        st = threads == 0 ? out->AddPage(p) : out->AddSharedPage(std::make_shared<const Page>(p));
        if (!st.ok()) break;
      }
      if (st.ok()) st = out->Finish();
      EXPECT_FALSE(st.ok());
      EXPECT_TRUE(fs.Hit());
      out.reset();
      EXPECT_EQ(testing::files_in(dir.path()), std::vector<std::string>{});
    }
  }
}

TEST(PdfWriter, AWriterDroppedWithPagesInFlightLeavesNoFile) {
  testing::TempDir dir;
  const std::vector<Page> pages = mixed_pages(30);
  {
    auto out = make_pdf_writer(dir / "out.pdf", default_file_system(), 3);
    for (const Page& p : pages) ASSERT_TRUE(out->AddSharedPage(std::make_shared<const Page>(p)).ok());
  }
  EXPECT_EQ(testing::files_in(dir.path()), std::vector<std::string>{});
}

// The content streams of a PDF, inflated, in the order of the file.
std::vector<std::string> content_streams(const std::string& pdf) {
  std::vector<std::string> out;
  const std::string head = " /Filter /FlateDecode >>\nstream\n";
  for (size_t at = pdf.find(head); at != std::string::npos; at = pdf.find(head, at + 1)) {
    const size_t len_at = pdf.rfind("/Length ", at);
    const size_t length = std::stoul(pdf.substr(len_at + 8, at - len_at - 8));
    if (pdf.compare(len_at - 3, 3, "<< ") != 0) continue;  // a picture's or a font's stream
    std::string text(1 << 20, '\0');
    uLongf size = text.size();
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size,
                   reinterpret_cast<const Bytef*>(pdf.data() + at + head.size()), length) != Z_OK)
      return {};
    text.resize(size);
    out.push_back(text);
  }
  return out;
}

// Pages of forms, most of each page the same as the page before: what a
// page takes from the page before is what it would make itself, also when
// what differs is the form's own part: another company's texts and colours,
// another logo (and the same pixels by another bitmap), another paper,
// another form, fewer or more lines of items, a clip left out, the same
// name in a bold face.
TEST(PdfWriter, PagesLikeThePageBeforeMakeWhatTheyMakeAlone) {
  auto logo = [](uint8_t shade) {
    auto b = std::make_shared<Bitmap>();
    b->width = 4;
    b->height = 2;
    b->stride = 12;
    b->bgr.assign(24, shade);
    return b;
  };
  const auto logo_a = logo(10), logo_b = logo(200), logo_a_again = logo(10), stamp = logo(90);
  struct Form {
    std::string company;
    int32_t colour;
    std::shared_ptr<const Bitmap> logo;
    bool landscape;
    int items;
    bool clip;
    bool other_form;  // the labels of another kind of invoice
    int weight = 400;  // the company's name
  };
  const Form forms[] = {
      {"Empresa S.A.", 0, logo_a, false, 8, true, false},  {"Empresa S.A.", 0, logo_a, false, 8, true, false},
      {"Empresa S.A.", 0, logo_a_again, false, 8, true, false},
      {"Otra Ltda.", 0, logo_a, false, 8, true, false},    {"Empresa S.A.", 0x3366CC, logo_a, false, 8, true, false},
      {"Empresa S.A.", 0, logo_b, false, 8, true, false},  {"Empresa S.A.", 0, nullptr, false, 8, true, false},
      {"Empresa S.A.", 0, logo_a, true, 8, true, false},   {"Empresa S.A.", 0, logo_a, false, 3, true, false},
      {"Empresa S.A.", 0, logo_a, false, 12, true, false}, {"Empresa S.A.", 0, logo_a, false, 8, false, false},
      {"Empresa S.A.", 0, logo_a, false, 8, true, true},   {"Empresa S.A.", 0, logo_a, false, 8, true, false},
      {"Empresa S.A.", 0, logo_a, false, 8, true, false, 700},
  };
  std::vector<Page> pages;
  for (int copy = 0; copy < 3; ++copy) {
    for (const Form& f : forms) {
      Page page;
      if (f.landscape) std::swap(page.width, page.height);
      auto text = [&](int x, int y, TextAnchor anchor, std::string s, int32_t colour = 0, int weight = 400) {
        TextRun t;
        t.font.face = y % 2 ? "Arial" : "Garamond";
        t.font.weight = weight;
        t.font.color = colour;
        t.x = x;
        t.baseline = y;
        t.anchor = anchor;
        t.clipped = anchor != TextAnchor::Left;
        t.opaque = y % 3 == 0;
        t.box = {x - 900, y - 120, 1800, 150};
        t.text = std::move(s);
        page.ops.emplace_back(std::move(t));
      };
      text(6520, 524, TextAnchor::Left, f.other_form ? "NOTA CRÉDITO" : "FACTURA", f.colour);
      text(385, 1027, TextAnchor::Left, f.company, f.colour, f.weight);
      if (f.logo) page.ops.emplace_back(ImageOp{{400, 300, 1200, 800}, f.logo});
      page.ops.emplace_back(RectOp{{374, 2198, 6302, 792}, 10, f.colour != 0, f.colour});
      text(6873, 988, TextAnchor::Right, fmt::format("{:06d}", pages.size()));
      if (f.clip) page.ops.emplace_back(ClipBegin{{583, 3302, 4917, 188 * f.items}});
      for (int i = 0; i < f.items; ++i) {
        text(583, 3415 + 177 * i, TextAnchor::Left, fmt::format("Item {} (x\\{})", i, pages.size() % 4));
        text(7939, 3438 + 177 * i, TextAnchor::Right, fmt::format("{},{:03d}.00", i * 7, (pages.size() * 31 + i) % 1000));
        page.ops.emplace_back(LineOp{374, 3500 + 177 * i, 8031, 3500 + 177 * i, 5});
      }
      if (f.clip) page.ops.emplace_back(ClipEnd{});
      text(2583, 3152, TextAnchor::Centre, f.other_form ? "Concepto" : "Descripcion");
      text(7114, 3152, TextAnchor::Centre, "Vr. total");
      page.ops.emplace_back(ImageOp{{6000, 9000, 900, 400}, stamp});  // a picture after those that change
      pages.push_back(std::move(page));
    }
  }
  // Pages by reference are made from their operations alone, and their
  // characters looked at one by one; pages kept take what they can from the
  // page before. The files are the same (the fonts' subsets too).
  testing::TempDir dir;
  const std::string made_alone = write_pdf(pages, dir / "alone.pdf", 0, false);
  const std::vector<std::string> streams = content_streams(made_alone);
  ASSERT_GE(streams.size(), pages.size());
  EXPECT_NE(streams[11].find("NOTA CR"), std::string::npos);  // the other form
  for (int threads : {0, 3})
    EXPECT_EQ(write_pdf(pages, dir / "kept.pdf", threads, true), made_alone) << threads << " threads";
}

// A text's ( ) \ and CR are escaped wherever they fall in it, in texts
// shorter and longer than the eight bytes looked at together.
TEST(PdfWriter, TextsAreEscapedWhereverTheSpecialBytesFall) {
  std::vector<std::pair<std::string, std::string>> cases;  // text, as the stream shows it
  for (const char special : {'(', ')', '\\', '\r'}) {
    const std::string shown = special == '\r' ? "\\r" : std::string("\\") + special;
    for (size_t length : {1, 7, 8, 9, 16, 23}) {
      for (size_t at = 0; at < length; ++at) {
        std::string text(length, 'x');
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        std::string want = text.substr(0, at) + shown + text.substr(at + 1);
        text[at] = special;
        cases.emplace_back(text, want);
      }
    }
  }
  cases.emplace_back("(a)\\b\r(c)\\d\r", "\\(a\\)\\\\b\\r\\(c\\)\\\\d\\r");  // one after the other
  Page page;
  int y = 200;
  for (const auto& [text, want] : cases) {
    TextRun t;
    t.font.face = "Arial";
    t.x = 100;
    t.baseline = y += 10;
    t.text = text;
    page.ops.emplace_back(std::move(t));
  }
  testing::TempDir dir;
  const std::vector<std::string> streams = content_streams(write_pdf({page}, dir / "escaped.pdf", 0, false));
  ASSERT_FALSE(streams.empty());  // the page's first, then the font's
  size_t from = 0;
  for (const auto& [text, want] : cases) {
    const size_t at = streams[0].find(" Tm (" + want + ") Tj\n", from);
    ASSERT_NE(at, std::string::npos) << "the text shown as " << want << " is not";
    from = at + 1;
  }
}

// Each page's stream stands on its own: a clip left open at the end of a
// page is not closed by the next page (a Q without its q would end a state
// that page never began).
TEST(PdfWriter, ClipsDoNotReachIntoTheNextPage) {
  testing::TempDir dir;
  Page open_clip, close_clip;
  open_clip.ops.emplace_back(ClipBegin{{100, 100, 500, 500}});
  open_clip.ops.emplace_back(LineOp{0, 0, 800, 800, 10});
  close_clip.ops.emplace_back(ClipEnd{});
  close_clip.ops.emplace_back(LineOp{0, 800, 800, 0, 10});
  for (int threads : {0, 3}) {
    const std::string pdf = write_pdf({open_clip, close_clip}, dir / "clips.pdf", threads, threads != 0);
    const std::vector<std::string> streams = content_streams(pdf);
    ASSERT_EQ(streams.size(), 2u) << threads << " threads";
    EXPECT_NE(streams[0].find("re W n"), std::string::npos);
    EXPECT_EQ(streams[1].find("Q"), std::string::npos) << streams[1];
  }
}

}  // namespace
}  // namespace ech35
