// Page images anyone may hand the reader: files built record by record that
// read past a record, past the file, or ask for more than a page needs. Each
// is refused with its record's offset and type, or its picture is left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>

#include "page/images.h"
#include "render/page_helpers.h"
#include "render/replay.h"
#include "render/wmf.h"
#include "support/command.h"

namespace ech35 {
namespace {

// A metafile put together by hand: the placeable header of a letter page at
// 1000 units per inch, the metafile header, then records.
class WmfBytes {
 public:
  explicit WmfBytes(int16_t right = 8500, int16_t bottom = 11000, uint16_t inch = 1000) {
    U32(0x9AC6CDD7);
    U16(0);
    U16(0), U16(0), U16(static_cast<uint16_t>(right)), U16(static_cast<uint16_t>(bottom));
    U16(inch);
    U32(0);
    U16(0);
    U16(1), U16(9), U16(0x300), U32(0), U16(0), U32(0), U16(0);
  }
  // A record of function fn with the given parameter bytes; its size field
  // counts them unless words says otherwise.
  WmfBytes& Record(uint16_t fn, const std::string& params, int64_t words = -1) {
    std::string p = params;
    if (p.size() % 2) p += '\0';
    U32(static_cast<uint32_t>(words >= 0 ? words : static_cast<int64_t>(3 + p.size() / 2)));
    U16(fn);
    bytes += p;
    return *this;
  }
  WmfBytes& Eof() { return Record(0x0000, ""); }
  std::string bytes;
  size_t size() const { return bytes.size(); }

  static std::string u16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
  static std::string u32(uint32_t v) { return u16(static_cast<uint16_t>(v)) + u16(static_cast<uint16_t>(v >> 16)); }

 private:
  void U16(uint16_t v) { bytes += u16(v); }
  void U32(uint32_t v) { bytes += u32(v); }
};

using B = WmfBytes;
constexpr uint16_t kTextOut = 0x0521, kExtTextOut = 0x0A32, kCreatePen = 0x02FA, kCreateFont = 0x02FB,
                   kSelect = 0x012D, kDelete = 0x01F0, kStretchDib = 0x0F43;
const std::string kPen = B::u16(0) + B::u16(10) + B::u16(0) + B::u32(0);  // solid, 10 wide, black

TEST(WmfHostile, RecordsThatReachPastThemselvesOrTheFileAreRefusedByOffsetAndType) {
  const size_t first = 40;  // the first record's offset
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;  // a part of the refusal
  };
  const Case cases[] = {
      {"a TEXTOUT whose length runs past the record",
       B().Record(kTextOut, B::u16(200) + "ab" + B::u16(100) + B::u16(100)).Eof().bytes,
       "record at byte 40 (TEXTOUT): its text of 200 bytes runs past the record"},
      {"a TEXTOUT of negative length", B().Record(kTextOut, B::u16(0xFFFE) + "ab" + B::u32(0)).Eof().bytes,
       "record at byte 40 (TEXTOUT): a text length of -2"},
      {"an EXTTEXTOUT whose length runs past the record",
       B().Record(kExtTextOut, B::u16(100) + B::u16(100) + B::u16(5000) + B::u16(0) + "abcd").Eof().bytes,
       "(EXTTEXTOUT): its text of 5000 bytes runs past the record"},
      {"an EXTTEXTOUT of negative length",
       B().Record(kExtTextOut, B::u16(100) + B::u16(100) + B::u16(0x8000) + B::u16(0) + "abcd").Eof().bytes,
       "(EXTTEXTOUT): a text length of -32768"},
      {"an opaque EXTTEXTOUT without room for its rectangle, last in the file",
       B().Record(kExtTextOut, B::u16(100) + B::u16(100) + B::u16(0) + B::u16(2)).bytes,
       "(EXTTEXTOUT): no room for the rectangle"},
      {"one byte after the last record", B().Record(kCreatePen, kPen).bytes + "\x01",
       "record at byte 56: the file ends inside it"},
      {"five bytes after the last record", B().Record(kCreatePen, kPen).bytes + std::string(5, '\x03'),
       "record at byte 56: the file ends inside it"},
      {"a record longer than the file", B().Record(kCreatePen, kPen, 1000).Eof().bytes,
       "(CREATEPENINDIRECT): its size, 2000 bytes, runs past the end of the file"},
      {"a record of size zero", B().Record(kCreatePen, "", 0).Eof().bytes, "fewer than the 16 its type needs"},
      {"a font too short for its fields", B().Record(kCreateFont, std::string(6, 'x')).Eof().bytes,
       "(CREATEFONTINDIRECT): 12 bytes, fewer than the 24 its type needs"},
      {"a record size whose bytes overflow", B().Record(kCreatePen, kPen, 0xFFFFFFFF).Eof().bytes,
       "runs past the end of the file"},
      {"selecting an object never created", B().Record(kSelect, B::u16(7)).Eof().bytes,
       "(SELECTOBJECT): object 7 was never created"},
      {"deleting an object never created", B().Record(kCreatePen, kPen).Record(kDelete, B::u16(1)).Eof().bytes,
       "(DELETEOBJECT): object 1 was never created"},
      {"an unknown record cut short", B().Record(0x0999, "", 2).Eof().bytes, "(type 0x99): 4 bytes, fewer than"},
      {"no end record", B().Record(kCreatePen, kPen).bytes, "ends without its end record"},
      {"no units per inch", B(8500, 11000, 0).Eof().bytes, "no units per inch"},
      {"a page of 32767 units at 150 a inch (218 inches)", B(32767, 32767, 150).Eof().bytes, "outside 1 to 200000"},
      {"an empty page", B(0, 0).Eof().bytes, "outside 1 to 200000"},
  };
  for (const auto& c : cases) {
    WmfReader reader;
    Page page;
    const Status st = reader.Read(c.bytes, &page);
    ASSERT_FALSE(st.ok()) << c.what;
    EXPECT_NE(st.message().find(c.message), std::string::npos) << c.what << ": " << st.message();
    EXPECT_EQ(st.message().find('\n'), std::string::npos) << c.what;
  }
  (void)first;
}

// Every prefix of a real page, and every single corrupted size field, is
// read or refused without reading outside the bytes (AddressSanitizer and
// the fuzz targets watch the rest).
TEST(WmfHostile, EveryPrefixOfAPageIsRefused) {
  Page page;
  TextRun t;
  t.font = {"Arial", 111, 400, 0};
  t.opaque = t.clipped = true;
  t.box = {1, 2, 300, 400};
  t.text = "Total";
  page.ops.emplace_back(t);
  page.ops.emplace_back(RectOp{{10, 20, 30, 40}});
  const std::string w = write_wmf(page);
  WmfReader reader;
  Page back;
  ASSERT_TRUE(reader.Read(w, &back).ok());
  for (size_t n = 0; n + 1 < w.size(); ++n) {
    // The buffer holds exactly the prefix, so a read past it is a fault.
    const std::string prefix = w.substr(0, n);
    EXPECT_FALSE(reader.Read(prefix, &back).ok()) << n;
  }
}

TEST(WmfHostile, APageTooLargeToDrawIsRefusedBeforeItsPixelsAreMade) {
  // 32767 units at 1000 an inch: 32.8 inches a side, a valid page. At
  // 600 dpi that is 19,660 pixels a side (1.5 GB); the limit refuses it.
  testing::TempDir dir;
  testing::write_file(dir / "big.wmf", B(32767, 32767).Eof().bytes);
  const Status st = render_pages({dir / "big.wmf"}, dir / "out.png", RenderFormat::Png, 600);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.message().find("19660 x 19660 pixels, more than the 34000000"), std::string::npos) << st.message();
  EXPECT_FALSE(testing::exists(dir / "out.png"));
  // A letter page at 600 dpi is within the limit.
  testing::write_file(dir / "letter.wmf", B().Eof().bytes);
  EXPECT_TRUE(render_pages({dir / "letter.wmf"}, dir / "out.png", RenderFormat::Png, 600).ok());
}

// A STRETCHDIB of a w x h picture over (0, 0, 100, 100); pixels and header
// fields as given.
std::string stretch_dib(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t image_size,
                        const std::string& pixels, uint32_t colours_used = 0, const std::string& table = "") {
  std::string p = B::u32(0x00CC0020) + B::u16(0);                     // SRCCOPY, RGB colours
  p += B::u16(static_cast<uint16_t>(h)) + B::u16(static_cast<uint16_t>(w)) + B::u16(0) + B::u16(0);  // source
  p += B::u16(100) + B::u16(100) + B::u16(0) + B::u16(0);            // destination
  p += B::u32(40) + B::u32(static_cast<uint32_t>(w)) + B::u32(static_cast<uint32_t>(h)) + B::u16(1) + B::u16(bits);
  p += B::u32(compression) + B::u32(image_size) + B::u32(0) + B::u32(0) + B::u32(colours_used) + B::u32(0);
  return p + table + pixels;
}

// Every form of bitmap a reader of metafiles draws is drawn (the pixels as
// they are written: an 8-bit palette of blue and green over 3 x 2 pixels,
// and so on); a bitmap that cannot be drawn as written refuses the file as
// any malformed record does, naming the record.
TEST(WmfHostile, PicturesAreDrawnAsWrittenOrTheFileIsRefused) {
  Bitmap red;
  red.width = 3;
  red.height = 2;
  red.stride = 12;
  red.bgr.assign(24, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) red.bgr[static_cast<size_t>(y * 12 + 3 * x + 2)] = 255;
  const std::string png = encode_png(red);
  const std::string rgb_rows(2 * 12, '\0');
  const std::string palette = B::u32(0x000000FF) + B::u32(0x0000FF00);  // blue, green
  const uint32_t kBlue = 0xFF0000, kGreen = 0x00FF00, kBlack = 0, kRed = 0x0000FF, kWhite = 0xFFFFFF;
  // 16 bits: 5 each of red, green, blue (high to low).
  const std::string rows16 = B::u16(0x7C00) + B::u16(0x7C00) + B::u16(0x7C00) + B::u16(0) +
                             B::u16(0x001F) + B::u16(0x001F) + B::u16(0x001F) + B::u16(0);
  // 5, 6 and 5 bits of red, green, blue; 32 bits of 0x00RRGGBB (the top row
  // red).
  const std::string masks565 = B::u32(0xF800) + B::u32(0x07E0) + B::u32(0x001F);
  const std::string rows565 = B::u16(0x001F) + B::u16(0x001F) + B::u16(0x001F) + B::u16(0) + B::u16(0x001F) +
                              B::u16(0x001F) + B::u16(0x001F) + B::u16(0);
  const std::string masks32 = B::u32(0xFF0000) + B::u32(0xFF00) + B::u32(0xFF);
  const std::string rows32 = B::u32(0xFF0000) + B::u32(0xFF0000) + B::u32(0xFF0000);
  struct Case {
    const char* what;
    std::string params;
    const char* refusal;     // nullptr: drawn
    uint32_t top_left = 0;   // 0x00BBGGRR of the pixel drawn at the top left
  };
  const Case cases[] = {
      {"24-bit, whole", stretch_dib(3, 2, 24, 0, 24, rgb_rows), nullptr, kBlack},
      {"24-bit, top-down", stretch_dib(3, -2, 24, 0, 0, rgb_rows), nullptr, kBlack},
      {"32-bit", stretch_dib(3, 2, 32, 0, 0, std::string(24, '\xFF')), nullptr, kWhite},
      {"16-bit, rows bottom-up", stretch_dib(3, 2, 16, 0, 0, rows16), nullptr, kBlue},
      {"8-bit palette", stretch_dib(3, 2, 8, 0, 0, std::string(8, '\x01'), 2, palette), nullptr, kGreen},
      {"4-bit palette", stretch_dib(3, 2, 4, 0, 0, std::string(8, '\x10'), 2, palette), nullptr, kGreen},
      {"1-bit palette", stretch_dib(3, 2, 1, 0, 0, std::string(8, '\x80'), 2, palette), nullptr, kGreen},
      {"8-bit run-length, the top row in escapes",
       stretch_dib(3, 2, 8, 1, 10, std::string("\x03\x00\x00\x00\x00\x03\x01\x01\x01\x00", 10), 2, palette), nullptr,
       kGreen},
      {"8-bit run-length that moves past pixels (the paper shows)",
       stretch_dib(3, 2, 8, 1, 8, std::string("\x03\x00\x00\x02\x01\x01\x00\x01", 8), 2, palette), nullptr, kWhite},
      {"4-bit run-length",
       stretch_dib(3, 2, 4, 2, 8, std::string("\x03\x00\x00\x00\x03\x11\x00\x01", 8), 2, palette), nullptr, kGreen},
      {"PNG of the declared size", stretch_dib(3, 2, 0, 5, static_cast<uint32_t>(png.size()), png), nullptr, kRed},
      {"24-bit, rows missing", stretch_dib(3, 2, 24, 0, 0, std::string(12, '\0')),
       "its 3 x 2 pixels take 24 bytes, where the record holds 12"},
      {"24-bit, image size smaller than the rows", stretch_dib(3, 2, 24, 0, 8, rgb_rows),
       "its image size says 8 bytes, fewer than"},
      {"a width beyond any page", stretch_dib(100000, 1000, 24, 0, 0, rgb_rows), "more than the 16777216"},
      {"a height of INT32_MIN", stretch_dib(3, INT32_MIN, 24, 0, 0, rgb_rows), "a bitmap of 3 x -2147483648 pixels"},
      {"palette larger than the bits allow", stretch_dib(3, 2, 1, 0, 0, std::string(8, '\0'), 3, palette),
       "a colour table of 3 colours for 1 bits a pixel"},
      {"palette past the record", stretch_dib(3, 2, 8, 0, 0, "", 256, palette),
       "its colour table of 256 colours runs past the record"},
      {"PNG whose header says another size", stretch_dib(4, 2, 0, 5, static_cast<uint32_t>(png.size()), png),
       "its PNG data is not a picture of 4 x 2 pixels"},
      {"PNG size past the record", stretch_dib(3, 2, 0, 5, static_cast<uint32_t>(png.size() + 10), png),
       "its image size says"},
      {"PNG bytes that are no PNG", stretch_dib(3, 2, 0, 5, 8, std::string(8, 'x')), "its PNG data is not a picture"},
      {"run-length data past the record", stretch_dib(3, 2, 8, 1, 40, std::string("\x03\x01\x00\x01", 4), 2, palette),
       "its image size says 40 bytes, where the record holds 4"},
      {"run-length data that ends inside a run of pixels",
       stretch_dib(3, 2, 8, 1, 4, std::string("\x00\x05\x01\x01", 4), 2, palette),
       "its run-length data ends inside a run of 5 pixels"},
      {"run-length data of 24 bits", stretch_dib(3, 2, 24, 1, 4, std::string("\x00\x01\x00\x00", 4)),
       "a run-length bitmap of 24 bits a pixel"},
      {"16-bit fields of 5, 6 and 5 bits", stretch_dib(3, 2, 16, 3, 0, rows565, 0, masks565), nullptr, kBlue},
      {"32-bit fields", stretch_dib(3, 2, 32, 3, 0, std::string(12, '\0') + rows32, 0, masks32), nullptr, kRed},
      {"bit fields of 8 bits", stretch_dib(3, 2, 8, 3, 0, std::string(8, '\0'), 0, masks565),
       "a bitmap of bit fields of 8 bits a pixel"},
      {"bit fields past the record", stretch_dib(3, 2, 16, 3, 0, "", 0, B::u32(0xF800)),
       "its bit fields run past the record"},
      {"compression 7", stretch_dib(3, 2, 16, 7, 0, rows16), "a bitmap of compression 7, which is not drawn"},
      {"a header that claims more than the record holds",
       stretch_dib(3, 2, 24, 0, 0, rgb_rows).substr(0, 22) + B::u32(4000) +
           stretch_dib(3, 2, 24, 0, 0, rgb_rows).substr(26),
       "its bitmap header says 4000 bytes, where the record holds 64"},
      {"no room for the bitmap header", stretch_dib(3, 2, 24, 0, 0, "").substr(0, 30),
       "no room for its bitmap header: 8 bytes"},
  };
  for (const auto& c : cases) {
    WmfReader reader;
    Page page;
    const Status st = reader.Read(B().Record(kStretchDib, c.params).Eof().bytes, &page);
    if (c.refusal != nullptr) {
      ASSERT_FALSE(st.ok()) << c.what;
      EXPECT_NE(st.message().find("record at byte 40 (STRETCHDIB): "), std::string::npos)
          << c.what << ": " << st.message();
      EXPECT_NE(st.message().find(c.refusal), std::string::npos) << c.what << ": " << st.message();
      continue;
    }
    ASSERT_TRUE(st.ok()) << c.what << ": " << st.message();
    const auto images = testing::ops_of<ImageOp>(page);
    ASSERT_EQ(images.size(), 1u) << c.what;
    const Bitmap& b = *images[0]->bitmap;
    EXPECT_EQ(b.width, 3) << c.what;
    EXPECT_EQ(b.height, 2) << c.what;
    const uint32_t top_left = b.bgr[0] << 16 | b.bgr[1] << 8 | b.bgr[2];
    EXPECT_EQ(top_left, c.top_left) << c.what;
  }
}

// The other records that carry a bitmap, as other programs write them:
// DIBSTRETCHBLT (a STRETCHDIB without the colour usage) and DIBBITBLT (not
// stretched); without a bitmap they fill with the brush and are left out.
TEST(WmfHostile, BitmapsOfTheOtherBitmapRecordsAreDrawn) {
  const std::string palette = B::u32(0x000000FF) + B::u32(0x0000FF00);
  const std::string dib = stretch_dib(3, 2, 8, 0, 0, std::string(8, '\x01'), 2, palette).substr(22);
  const std::string rop = B::u32(0x00CC0020);
  constexpr uint16_t kDibStretchBlt = 0x0B41, kDibBitBlt = 0x0940;
  const std::string stretched = rop + B::u16(2) + B::u16(3) + B::u16(0) + B::u16(0) + B::u16(100) + B::u16(100) +
                                B::u16(20) + B::u16(10);
  const std::string blitted = rop + B::u16(0) + B::u16(0) + B::u16(100) + B::u16(100) + B::u16(20) + B::u16(10);
  for (const auto& [fn, params] : {std::pair{kDibStretchBlt, stretched + dib}, std::pair{kDibBitBlt, blitted + dib}}) {
    WmfReader reader;
    Page page;
    const Status st = reader.Read(B().Record(fn, params).Eof().bytes, &page);
    ASSERT_TRUE(st.ok()) << fn << ": " << st.message();
    const auto images = testing::ops_of<ImageOp>(page);
    ASSERT_EQ(images.size(), 1u) << fn;
    EXPECT_EQ(images[0]->dest, (PageRect{10, 20, 100, 100})) << fn;
    EXPECT_EQ(images[0]->bitmap->width, 3) << fn;
    EXPECT_EQ(images[0]->bitmap->bgr[1], 0xFF) << fn;  // green
    // The same records without a bitmap; and with one cut short.
    ASSERT_TRUE(reader.Read(B().Record(fn, params.substr(0, fn == kDibBitBlt ? 18 : 22)).Eof().bytes, &page).ok());
    EXPECT_TRUE(page.ops.empty()) << fn;
    const Status cut = reader.Read(B().Record(fn, params.substr(0, params.size() - 4)).Eof().bytes, &page);
    ASSERT_FALSE(cut.ok()) << fn;
    EXPECT_NE(cut.message().find(fn == kDibBitBlt ? "(DIBBITBLT): its 3 x 2 pixels" : "(DIBSTRETCHBLT): its 3 x 2"),
              std::string::npos)
        << cut.message();
  }
}

// A picture wider than cairo draws (32,767 pixels) is within the format and
// the reader's bounds: the outputs leave it out instead of writing through a
// picture cairo did not make.
TEST(WmfHostile, APictureWiderThanCairoDrawsIsLeftOutOfThePicture) {
  testing::TempDir dir;
  const int32_t width = 40000;
  const std::string row(static_cast<size_t>(width) * 3, '\x40');
  testing::write_file(dir / "wide.wmf", B().Record(kStretchDib, stretch_dib(width, 1, 24, 0, 0, row)).Eof().bytes);
  EXPECT_TRUE(render_pages({dir / "wide.wmf"}, dir / "out.png", RenderFormat::Png, 50).ok());
  EXPECT_TRUE(render_pages({dir / "wide.wmf"}, dir / "out.svg", RenderFormat::Svg).ok());
}

// The DIBs the writer makes are drawn back pixel for pixel, in each number
// of bits it chooses: 1, 4 and 8 with a palette, 24 without.
TEST(WmfHostile, TheWritersBitmapsReadBackPixelForPixel) {
  for (const int colours : {1, 2, 3, 16, 17, 256, 257, 600}) {
    auto b = std::make_shared<Bitmap>();
    b->width = 37;  // rows of odd lengths in every depth
    b->height = 23;
    b->stride = (b->width * 3 + 3) & ~3;
    b->bgr.assign(static_cast<size_t>(b->stride * b->height), 0);
    for (int i = 0; i < b->width * b->height; ++i) {
      const int c = i % colours;
      uint8_t* p = b->bgr.data() + (i / b->width) * b->stride + 3 * (i % b->width);
      p[0] = static_cast<uint8_t>(c * 7);
      p[1] = static_cast<uint8_t>(c / 3);
      p[2] = static_cast<uint8_t>(255 - c);
    }
    Page page;
    page.ops.emplace_back(ImageOp{{100, 200, 370, 230}, b});
    const std::string w = write_wmf(page);
    uint16_t bits = 0;
    const size_t dib = w.find(std::string("\x43\x0F", 2)) + 2 + 22;
    std::memcpy(&bits, w.data() + dib + 14, 2);
    EXPECT_EQ(bits, colours <= 2 ? 1 : colours <= 16 ? 4 : colours <= 256 ? 8 : 24) << colours;
    WmfReader reader;
    Page back;
    ASSERT_TRUE(reader.Read(w, &back).ok()) << colours;
    EXPECT_EQ(back, page) << colours;
  }
}

// The object table gives each new object the lowest free slot (checked
// against a plain set), and costs a bounded number of steps per operation
// however full it is: a file of 200,000 object records costs what 2,000 do,
// per record.
TEST(WmfHostile, TheObjectTableTakesTheLowestFreeSlotAtABoundedCostPerOperation) {
  WmfObjectTable table;
  std::set<size_t> free_slots;
  size_t next = 0;
  std::mt19937 rng(11);
  std::vector<size_t> live;
  for (int i = 0; i < 200000; ++i) {
    if (live.size() < 60000 || rng() % 2 == 0) {
      size_t expect = next;
      if (!free_slots.empty()) expect = *free_slots.begin();
      const size_t got = table.Insert();
      ASSERT_EQ(got, expect) << i;
      if (free_slots.count(got) != 0) free_slots.erase(got);
      else ++next;
      live.push_back(got);
    } else {
      const size_t k = rng() % live.size();
      table.Remove(live[k]);
      free_slots.insert(live[k]);
      live[k] = live.back();
      live.pop_back();
    }
  }
  EXPECT_LE(table.probes(), 200000u * 18);

  // Through the reader: 60,000 pens, then 140,000 deletes and creates of
  // the highest one (the worst case of a scan for the first free slot).
  auto file_of = [](int live_objects, int cycles) {
    WmfBytes b;
    for (int i = 0; i < live_objects; ++i) b.Record(kCreatePen, kPen);
    for (int i = 0; i < cycles; ++i)
      b.Record(kDelete, B::u16(static_cast<uint16_t>(live_objects - 1))).Record(kCreatePen, kPen);
    return b.Eof().bytes;
  };
  WmfReader reader;
  Page page;
  ASSERT_TRUE(reader.Read(file_of(600, 1400), &page).ok());
  const double small = static_cast<double>(reader.objects().probes()) / (600 + 2 * 1400);
  ASSERT_TRUE(reader.Read(file_of(60000, 140000), &page).ok());
  const double large = static_cast<double>(reader.objects().probes()) / (60000 + 2 * 140000);
  EXPECT_LE(large, small * 1.5 + 2) << small << " steps a record for 3,400 records, " << large << " for 340,000";
  // A table full to its 16-bit numbering refuses one more.
  EXPECT_FALSE(reader.Read(file_of(65537, 0), &page).ok());
  ASSERT_TRUE(reader.Read(file_of(65536, 0), &page).ok());
}

TEST(WmfHostile, LogosBeyondThePixelLimitDrawNothingAndSayWhy) {
  // PNGs whose headers claim more pixels than a logo may have: refused from
  // the header, before anything is decoded, also past the decoder's own bound.
  for (const uint32_t side : {16384u, 2147483647u, 4294967295u}) {
    testing::TempDir dir;
    std::string png = "\x89PNG\r\n\x1a\n";
    auto be32 = [](uint32_t v) {
      return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
    };
    png += be32(13) + "IHDR" + be32(side) + be32(side) + std::string("\x08\x02\x00\x00\x00", 5) + be32(0);
    png += be32(0) + "IDAT" + be32(0) + be32(0) + "IEND" + be32(0);
    testing::write_file(dir / "huge.png", png);
    const PageRect box{3354, 31, 1917, 802};
    EXPECT_EQ(load_picture(dir / "huge.png", box).bitmap, nullptr);
    const PictureCheck check = check_picture(dir / "huge.png");
    EXPECT_TRUE(check.exists);
    const std::string size = std::to_string(side) + " x " + std::to_string(side) + " pixels, more than the 16777216";
    EXPECT_NE(check.problem.find(size), std::string::npos) << check.problem;
  }
}

TEST(WmfHostile, ALogoIsScaledOnceToTwoHundredDpiOfItsRectangleInAtMost256Colours) {
  testing::TempDir dir;
  testing::write_png(dir / "wide.png", 2400, 1000, 0x0D4C8C);
  testing::write_png(dir / "small.png", 240, 100, 0x0D4C8C);
  const PageRect box{3354, 31, 1917, 802};
  const FittedPicture a = load_picture(dir / "wide.png", box);
  ASSERT_NE(a.bitmap, nullptr);
  // The picture fills 1925 x 802 thousandths of the box: 385 x 160 pixels at 200 dpi.
  EXPECT_EQ(a.dest, fit_image(box, 2400, 1000));
  EXPECT_EQ(a.bitmap->width, std::lround(a.dest.w * 0.2));
  EXPECT_EQ(a.bitmap->height, std::lround(a.dest.h * 0.2));
  const uint8_t* px = a.bitmap->bgr.data() + 100 * a.bitmap->stride + 3 * 200;
  EXPECT_NEAR(px[0], 0x8C, 2);
  EXPECT_NEAR(px[2], 0x0D, 2);
  EXPECT_EQ(load_picture(dir / "wide.png", box).bitmap.get(), a.bitmap.get());  // scaled once
  // A picture coarser than that is kept as it is.
  EXPECT_EQ(load_picture(dir / "small.png", box).bitmap->width, 240);
  // A picture of many colours (a gradient of 4,800) keeps 256 of them, each
  // pixel near its own colour.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 240, 100);
  cairo_t* cr = cairo_create(s);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 240, 100);
  cairo_pattern_add_color_stop_rgb(g, 0, 1, 0, 0);
  cairo_pattern_add_color_stop_rgb(g, 1, 0, 0.5, 1);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, (dir / "gradient.png").c_str());
  cairo_surface_destroy(s);
  const FittedPicture q = load_picture(dir / "gradient.png", box);
  std::set<uint32_t> colours;
  for (int y = 0; y < q.bitmap->height; ++y)
    for (int x = 0; x < q.bitmap->width; ++x) {
      const uint8_t* p = q.bitmap->bgr.data() + y * q.bitmap->stride + 3 * x;
      colours.insert(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16);
    }
  EXPECT_EQ(colours.size(), 256u);
  const auto original = decode_picture(testing::read_file(dir / "gradient.png"));
  int worst = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 240; ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(original->bgr[y * original->stride + 3 * x + c] -
                                         q.bitmap->bgr[y * q.bitmap->stride + 3 * x + c]));
  EXPECT_LE(worst, 8);
}

// The picture a check decoded is the one the load draws (decoded once): the
// same bitmap as a load of an unchecked copy; a file rewritten between the
// check and the load is read again.
TEST(WmfHostile, ALogoCheckedThenLoadedIsDrawnAsOneLoadedUnchecked) {
  testing::TempDir dir;
  const PageRect box{0, 0, 1917, 802};
  const auto same = [](const FittedPicture& a, const FittedPicture& b) {
    return a.bitmap != nullptr && b.bitmap != nullptr && a.dest == b.dest && a.bitmap->width == b.bitmap->width &&
           a.bitmap->height == b.bitmap->height && a.bitmap->bgr == b.bitmap->bgr;
  };
  testing::write_png(dir / "checked.png", 2400, 1000, 0x0D4C8C);
  testing::write_png(dir / "unchecked.png", 2400, 1000, 0x0D4C8C);
  EXPECT_EQ(check_picture(dir / "checked.png").problem, "");
  EXPECT_TRUE(same(load_picture(dir / "checked.png", box), load_picture(dir / "unchecked.png", box)));

  testing::write_png(dir / "changed.png", 2400, 1000, 0x0D4C8C);
  EXPECT_EQ(check_picture(dir / "changed.png").problem, "");
  testing::write_png(dir / "changed.png", 1200, 1000, 0xFF0000);
  testing::write_png(dir / "red.png", 1200, 1000, 0xFF0000);
  EXPECT_TRUE(same(load_picture(dir / "changed.png", box), load_picture(dir / "red.png", box)));
}

TEST(WmfHostile, TransparentPartsOfALogoAreWhite) {
  testing::TempDir dir;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);  // all transparent
  cairo_surface_write_to_png(s, (dir / "clear.png").c_str());
  cairo_surface_destroy(s);
  const FittedPicture p = load_picture(dir / "clear.png", {0, 0, 100, 100});
  ASSERT_NE(p.bitmap, nullptr);
  EXPECT_EQ(p.bitmap->bgr[0], 255);
  EXPECT_EQ(p.bitmap->bgr[1], 255);
  EXPECT_EQ(p.bitmap->bgr[2], 255);
}

// The commands over such files: one line on stderr naming the file and the
// record, exit status 1, nothing written; and texts with control characters
// listed with those characters escaped, one line a text.
TEST(WmfHostile, TheCommandsRefuseABadFileInOneLineAndListControlCharactersEscaped) {
  testing::TempDir dir;
  auto run = [&](const std::string& args, int* status) {
    const testing::CommandResult r = testing::run_ech35(args + " 2>&1");
    *status = r.status;
    return r.out;
  };
  // A malformed text, and a picture whose bitmap header claims more than its
  // record holds (the file of the fuzz corpus).
  testing::write_file(dir / "bad.wmf", B().Record(kTextOut, B::u16(0xFFFE) + "ab" + B::u32(0)).Eof().bytes);
  const std::pair<std::string, std::string> bad_files[] = {
      {dir / "bad.wmf", "record at byte 40 (TEXTOUT): a text length of -2"},
      {std::string(ECH35_SOURCE_DIR) + "/tests/fuzz/corpus/wmf_replay/dib-header-past-record.wmf",
       "record at byte 40 (STRETCHDIB): its bitmap header says 4000 bytes, where the record holds 64"},
  };
  for (const auto& [file, refusal] : bad_files) {
    for (const std::string& args : {"inspect '" + file + "'", "render '" + file + "' '" + dir / "out.png" + "'",
                                    "render '" + file + "' '" + dir / "out.pdf" + "'"}) {
      int status = -1;
      const std::string out = run(args, &status);
      EXPECT_EQ(status, 1) << args;
      EXPECT_NE(out.find(file), std::string::npos) << out;
      EXPECT_NE(out.find(refusal), std::string::npos) << out;
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
  }
  EXPECT_FALSE(testing::exists(dir / "out.png"));
  EXPECT_FALSE(testing::exists(dir / "out.pdf"));

  Page page;
  TextRun t;
  t.font = {"Arial", 111, 400, 0};
  t.x = 100;
  t.baseline = 200;
  t.text = "ACME\t\x1b[31m\r\nS.A. C:\\";
  page.ops.emplace_back(t);
  testing::write_file(dir / "controls.wmf", write_wmf(page));
  int status = -1;
  const std::string listing = run("inspect '" + dir / "controls.wmf" + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(listing, "100\t200\tArial\t8\t400\tleft\tACME\\x09\\x1B[31m\\x0D\\x0AS.A. C:\\\\\n");
}

}  // namespace
}  // namespace ech35
