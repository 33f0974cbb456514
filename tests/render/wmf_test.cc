// The WMF writer and reader: a display list survives the round trip, the file
// has the placeable header other programs expect, and damaged files are
// refused.
#include <gtest/gtest.h>

#include <cstring>

#include "page/fonts.h"
#include "render/wmf.h"
#include "render/page_helpers.h"

namespace ech35 {
namespace {

std::shared_ptr<const Bitmap> checker(int w, int h) {
  auto b = std::make_shared<Bitmap>();
  b->width = w;
  b->height = h;
  b->stride = (w * 3 + 3) & ~3;
  b->bgr.assign(static_cast<size_t>(b->stride * h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b->bgr.data() + y * b->stride + 3 * x;
      p[0] = static_cast<uint8_t>(x * 40);  // blue grows to the right
      p[2] = static_cast<uint8_t>(y * 60);  // red grows downwards
    }
  return b;
}

// One of everything the engine draws.
Page sample_page() {
  Page p;
  TextRun left;
  left.font = {"Arial", 111, 400, 0};
  left.x = 385;
  left.baseline = 1027;
  left.text = "Facturaci\xF3n";
  p.ops.emplace_back(left);
  TextRun right = left;
  right.font = {"Garamond", 125, 700, 0x0000FF};
  right.anchor = TextAnchor::Right;
  right.opaque = true;
  right.clipped = true;
  right.box = {6624, 7041, 1013, 160};
  right.x = 7577;
  right.text = "1,548,500.50";
  p.ops.emplace_back(right);
  TextRun centre = left;
  centre.anchor = TextAnchor::Centre;
  centre.x = 6000;
  centre.text = "Se\xF1or(es): \xC1\xC9\xCD\xD3\xDA \xD1 \xFC";
  p.ops.emplace_back(centre);
  TextRun blank_fill = left;  // an opaque control with nothing to show still fills its box
  blank_fill.opaque = true;
  blank_fill.box = {302, 6938, 4958, 292};
  blank_fill.text.clear();
  p.ops.emplace_back(blank_fill);
  p.ops.emplace_back(RectOp{{260, 2115, 6302, 792}});
  RectOp filled{{10, 20, 30, 40}};
  filled.has_fill = true;
  filled.fill = 0x00FF00;
  p.ops.emplace_back(filled);
  p.ops.emplace_back(LineOp{656, 9229, 5156, 9229});
  p.ops.emplace_back(ClipBegin{{302, 8260, 4958, 313}});
  TextRun inside = left;
  inside.font.weight = 700;  // a font change inside the clip, undone after it
  inside.text = "UN MILLON";
  p.ops.emplace_back(inside);
  p.ops.emplace_back(ClipEnd{});
  p.ops.emplace_back(left);
  p.ops.emplace_back(ImageOp{{3354, 31, 1917, 802}, checker(7, 5)});
  return p;
}

TEST(Wmf, ADisplayListSurvivesTheRoundTrip) {
  const Page page = sample_page();
  Page back;
  WmfReader reader;
  ASSERT_TRUE(reader.Read(write_wmf(page), &back).ok());
  ASSERT_EQ(back.ops.size(), page.ops.size());
  for (size_t i = 0; i < page.ops.size(); ++i) EXPECT_TRUE(back.ops[i] == page.ops[i]) << "op " << i;
  EXPECT_EQ(back.width, 8500);
  EXPECT_EQ(back.height, 11000);
}

TEST(Wmf, LandscapePagesKeepTheirSize) {
  Page page = sample_page();
  page.width = 11000;
  page.height = 8500;
  Page back;
  WmfReader reader;
  ASSERT_TRUE(reader.Read(write_wmf(page), &back).ok());
  EXPECT_EQ(back.width, 11000);
  EXPECT_EQ(back.height, 8500);
}

TEST(Wmf, TheFileIsAPlaceableMetafileOfAThousandUnitsPerInch) {
  const std::string w = write_wmf(sample_page());
  ASSERT_GT(w.size(), 40u);
  uint32_t key;
  std::memcpy(&key, w.data(), 4);
  EXPECT_EQ(key, 0x9AC6CDD7u);
  int16_t box[4];
  std::memcpy(box, w.data() + 6, 8);
  EXPECT_EQ(box[0], 0);
  EXPECT_EQ(box[1], 0);
  EXPECT_EQ(box[2], 8500);
  EXPECT_EQ(box[3], 11000);
  uint16_t inch;
  std::memcpy(&inch, w.data() + 14, 2);
  EXPECT_EQ(inch, 1000);
  // The designed face names and the ANSI character set are kept.
  EXPECT_NE(w.find("Arial"), std::string::npos);
  EXPECT_NE(w.find("Garamond"), std::string::npos);
  // The text rectangle is stored left, top, right, bottom after the string.
  const std::string s = "1,548,500.50";
  const size_t at = w.find(s);
  ASSERT_NE(at, std::string::npos);
  int16_t r[4];
  std::memcpy(r, w.data() + at - 8, 8);
  EXPECT_EQ(r[0], 6624);
  EXPECT_EQ(r[1], 7041);
  EXPECT_EQ(r[2], 6624 + 1013);
  EXPECT_EQ(r[3], 7041 + 160);
  // The header's size counts the metafile's 16-bit words, its header and
  // records, without the 22 bytes of the placeable header before it.
  uint32_t words;
  std::memcpy(&words, w.data() + 22 + 6, 4);
  EXPECT_EQ(words, (w.size() - 22) / 2);
  // The advances of the characters follow the text: each the distance
  // between the rounded ends of the characters in the layout's metrics, so
  // they add up to its width.
  const FontFace& face = font_face("Garamond", 700);
  std::vector<int16_t> dx(s.size());
  std::memcpy(dx.data(), w.data() + at + s.size(), 2 * s.size());
  int sum = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_NEAR(dx[i], face.advance[static_cast<unsigned char>(s[i])] * 125, 1) << i;
    sum += dx[i];
  }
  EXPECT_EQ(sum, std::lround(face.width(s, 125)));
}

// The sheet is marked for readers that size a picture from what it draws: a
// rectangle over the whole page, of a null pen and the null brush, before
// anything else is drawn. The reader draws nothing for it.
TEST(Wmf, TheSheetIsMarkedByARectangleThatDrawsNothing) {
  for (const auto& [w, h] : {std::pair{8500, 11000}, std::pair{11000, 8500}}) {
    Page page;
    page.width = w;
    page.height = h;
    const std::string f = write_wmf(page);
    const std::string rectangle = std::string("\x07\0\0\0\x1B\x04", 6) + std::string{static_cast<char>(h & 0xFF)} +
                                  static_cast<char>(h >> 8) + static_cast<char>(w & 0xFF) + static_cast<char>(w >> 8) +
                                  std::string(4, '\0');
    const size_t at = f.find(rectangle);
    ASSERT_NE(at, std::string::npos) << w;
    const std::string null_pen = std::string("\x08\0\0\0\xFA\x02\x05\0", 8);
    EXPECT_NE(f.find(null_pen), std::string::npos);
    EXPECT_LT(f.find(null_pen), at);
    WmfReader reader;
    Page back;
    ASSERT_TRUE(reader.Read(f, &back).ok());
    EXPECT_TRUE(back.ops.empty());
  }
}

// Metafiles of other programs: TEXTOUT, and texts anchored at their top (the
// default) or their bottom, come back with their baseline.
TEST(Wmf, TextsOfOtherWritersComeBackOnTheirBaseline) {
  Page p;
  TextRun t;
  t.font = {"Arial", 200, 400, 0};
  t.x = 1000;
  t.baseline = 1000;
  t.text = "P1";
  p.ops.emplace_back(t);
  std::string w = write_wmf(p);
  // The writer anchors at the baseline (SETTEXTALIGN 0x18); turn that into
  // the top, then the bottom.
  const FontFace& arial = font_face("Arial", 400);
  struct Case {
    uint16_t align;
    int baseline;
  };
  const Case cases[] = {{0x18, 1000}, {0x00, 1000 + arial.ascent_of(200)},
                        {0x08, 1000 - static_cast<int>(arial.descent * 200 + 0.5)}};
  const char set_align[] = {0x2E, 0x01, 0x18, 0x00};  // the record's function, then its mode
  const size_t at = w.find(std::string(set_align, sizeof set_align));
  ASSERT_NE(at, std::string::npos);
  for (const auto& c : cases) {
    std::memcpy(w.data() + at + 2, &c.align, 2);
    Page back;
    WmfReader reader;
    ASSERT_TRUE(reader.Read(w, &back).ok());
    const auto runs = testing::ops_of<TextRun>(back);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->baseline, c.baseline) << c.align;
    EXPECT_EQ(runs[0]->text, "P1");
  }
}

TEST(Wmf, DamagedFilesAreRefused) {
  const std::string good = write_wmf(sample_page());
  WmfReader reader;
  Page p;
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string bad_record = good;
  std::memset(bad_record.data() + 22 + 18, 0xFF, 4);  // the first record claims to be huge
  const Case cases[] = {
      {"empty", ""},
      {"not a metafile", "hello, this is no metafile at all......"},
      {"cut short", good.substr(0, good.size() / 2)},
      {"record size", bad_record},
  };
  for (const auto& c : cases) EXPECT_FALSE(reader.Read(c.bytes, &p).ok()) << c.what;
}

TEST(Wmf, ARecurringPictureIsDecodedOnce) {
  const std::string w = write_wmf(sample_page());
  WmfReader reader;
  Page a, b;
  ASSERT_TRUE(reader.Read(w, &a).ok());
  ASSERT_TRUE(reader.Read(w, &b).ok());
  const auto ia = testing::ops_of<ImageOp>(a);
  const auto ib = testing::ops_of<ImageOp>(b);
  ASSERT_EQ(ia.size(), 1u);
  ASSERT_EQ(ib.size(), 1u);
  EXPECT_EQ(ia[0]->bitmap.get(), ib[0]->bitmap.get());
}

}  // namespace
}  // namespace ech35
