// The WMF writer puts its records together by hand: every page, whatever it
// holds, must come out byte for byte as libUEMF's record setters make it
// (the writer as first written, tests/support/uemf_page_writer.cc), so that
// page files stay the same and the reader and other players read them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "render/wmf.h"
#include "tests/support/uemf_page_writer.h"

namespace ech35 {
namespace {

std::string hex_from(const std::string& bytes, size_t at) {
  std::string s;
  for (size_t i = at; i < bytes.size() && i < at + 48; ++i) s += fmt::format("{:02x} ", static_cast<unsigned char>(bytes[i]));
  return s;
}

// Where two files first differ, for the failure message.
std::string first_difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "";
  return fmt::format("sizes {} and {}, first difference at byte {}:\n  {}\n  {}", a.size(), b.size(), i,
                     hex_from(a, i & ~size_t{1}), hex_from(b, i & ~size_t{1}));
}

// A page of everything the writer meets: texts of every anchor, opaque or
// clipped, with zeros and of more than 2000 bytes, odd and even lengths;
// fonts of odd, even, empty and long names (and a zero inside one);
// rectangles filled white, filled in colour and outlined, of pens reused
// and new; lines; nested clips and one ClipEnd too many; pictures; and
// coordinates beyond 16 bits.
Page random_page(std::mt19937& random, const std::shared_ptr<const Bitmap>& picture) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  auto coordinate = [&] { return pick(0, 9) == 0 ? pick(-70000, 70000) : pick(-200, 12000); };
  const std::string faces[] = {"Arial", "Garamond", "", "Courier New", "A face name longer than thirty-two characters",
                               std::string("Ari\0al", 6)};
  Page page;
  if (pick(0, 3) == 0) std::swap(page.width, page.height);
  const int ops = pick(0, 120);
  for (int i = 0; i < ops; ++i) {
    switch (pick(0, 9)) {
      case 0:
      case 1:
      case 2:
      case 3: {
        TextRun t;
        t.font.face = faces[pick(0, 5)];
        t.font.height = pick(-5, 400);
        t.font.weight = pick(0, 2) * 300 + 100;
        t.font.color = pick(0, 3) == 0 ? pick(0, 0xFFFFFF) : 0;
        t.x = coordinate();
        t.baseline = coordinate();
        t.anchor = static_cast<TextAnchor>(pick(0, 2));
        t.opaque = pick(0, 3) == 0;
        t.clipped = pick(0, 3) == 0;
        t.box = {coordinate(), coordinate(), pick(0, 5000), pick(0, 400)};
        const int n = pick(0, 9) == 0 ? pick(1990, 2100) : pick(0, 40);
        for (int c = 0; c < n; ++c) t.text += static_cast<char>(pick(0, 30) == 0 ? 0 : pick(32, 255));
        page.ops.emplace_back(std::move(t));
        break;
      }
      case 4:
      case 5: {
        RectOp r;
        r.r = {coordinate(), coordinate(), pick(-10, 9000), pick(-10, 9000)};
        r.pen = pick(0, 4) == 0 ? pick(-3, 70000) : pick(1, 4) * 5;
        r.has_fill = pick(0, 1) == 0;
        r.fill = pick(0, 1) == 0 ? 0xFFFFFF : pick(0, 0xFFFFFF);
        page.ops.emplace_back(r);
        break;
      }
      case 6:
        page.ops.emplace_back(LineOp{coordinate(), coordinate(), coordinate(), coordinate(), pick(1, 4) * 5});
        break;
      case 7:
        page.ops.emplace_back(ClipBegin{{coordinate(), coordinate(), pick(0, 9000), pick(0, 9000)}});
        break;
      case 8:
        page.ops.emplace_back(ClipEnd{});
        break;
      case 9:
        page.ops.emplace_back(ImageOp{{coordinate(), coordinate(), pick(-1, 3000), pick(-1, 3000)}, picture});
        break;
    }
  }
  return page;
}

TEST(WmfWriter, EveryRecordIsLibUemfsRecord) {
  auto picture = std::make_shared<Bitmap>();
  picture->width = 5;
  picture->height = 3;
  picture->stride = 16;
  picture->bgr.resize(48);
  for (size_t i = 0; i < picture->bgr.size(); ++i) picture->bgr[i] = static_cast<uint8_t>(i * 41);
  std::mt19937 random(1035);
  for (int i = 0; i < 1000; ++i) {
    const Page page = random_page(random, picture);
    const std::string ours = write_wmf(page), reference = testing::write_wmf_with_uemf(page);
    ASSERT_EQ(first_difference(ours, reference), "") << "page " << i;
  }
}

TEST(WmfWriter, ThePaperIsTheFrameOfThePlaceableHeader) {
  struct Case {
    int width, height;
  };
  // The frame holds 16 bits: larger or negative papers have no metafile.
  const Case cases[] = {{8500, 11000}, {11000, 8500}, {0, 0}, {1, 32767}, {32767, 32767}, {32768, 100},
                        {100, 32768}, {-1, 100},     {100, -1}, {8268, 11693}};
  for (const Case& c : cases) {
    Page page;
    page.width = c.width;
    page.height = c.height;
    page.ops.emplace_back(LineOp{0, 0, c.width, c.height, 10});
    const std::string ours = write_wmf(page);
    EXPECT_EQ(first_difference(ours, testing::write_wmf_with_uemf(page)), "") << c.width << " x " << c.height;
    EXPECT_EQ(ours.empty(), c.width < 0 || c.height < 0 || c.width > 32767 || c.height > 32767);
  }
}

}  // namespace
}  // namespace ech35
