// WMF writer and reader for the page model.
#include "render/wmf.h"

#include "base/i18n.h"
#include "page/fonts.h"
#include "page/images.h"
#include "platform/page_store.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <vector>

#include <fmt/format.h>

extern "C" {
#include <uwmf.h>
}

namespace ech35 {
namespace {

int16_t c16(int v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}
uint16_t align_bits(TextAnchor a) {
  switch (a) {
    case TextAnchor::Left: return U_TA_BASELINE;
    case TextAnchor::Right: return U_TA_BASELINE | U_TA_RIGHT;
    case TextAnchor::Centre: return U_TA_BASELINE | U_TA_CENTER;
  }
  return U_TA_BASELINE;
}

// The STRETCHDIB record of a picture over a rectangle, put together as the
// format lays it out: the record's size in words and its function, the
// raster operation (SRCCOPY), the colour usage (RGB colours), the source's
// height, width, y and x, the destination's height, width, y and x, then the
// device-independent bitmap (encode_dib). The same picture in the same place
// gives the same record, so it is built once.
struct DibKey {
  const Bitmap* bitmap;
  PageRect dest;
  bool operator<(const DibKey& o) const {
    if (bitmap != o.bitmap) return bitmap < o.bitmap;
    if (dest.x != o.dest.x) return dest.x < o.dest.x;
    if (dest.y != o.dest.y) return dest.y < o.dest.y;
    if (dest.w != o.dest.w) return dest.w < o.dest.w;
    return dest.h < o.dest.h;
  }
};
struct DibRecord {
  std::shared_ptr<const Bitmap> keep;  // the key's bitmap stays alive
  std::string bytes;
};
std::mutex dib_mu;
std::map<DibKey, DibRecord> dib_records;  // under dib_mu
constexpr size_t kDibRecordLimit = 16;

void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

const std::string& dib_record(const ImageOp& im) {
  const DibKey key{im.bitmap.get(), im.dest};
  auto it = dib_records.find(key);
  if (it != dib_records.end()) return it->second.bytes;
  if (dib_records.size() >= kDibRecordLimit) dib_records.clear();
  const Bitmap& b = *im.bitmap;
  DibRecord r;
  r.keep = im.bitmap;
  const std::string dib = encode_dib(b, im.dest);
  const uint64_t words = (28 + dib.size() + 1) / 2;
  if (words <= UINT32_MAX) {
    r.bytes.reserve(2 * words);
    put16(r.bytes, static_cast<uint16_t>(words & 0xFFFF));
    put16(r.bytes, static_cast<uint16_t>(words >> 16));
    put16(r.bytes, 0x0F43);  // STRETCHDIB
    put16(r.bytes, 0x0020);  // SRCCOPY, 0x00CC0020
    put16(r.bytes, 0x00CC);
    put16(r.bytes, U_DIB_RGB_COLORS);
    for (int v : {b.height, b.width, 0, 0, im.dest.h, im.dest.w, im.dest.y, im.dest.x})
      put16(r.bytes, static_cast<uint16_t>(c16(v)));
    r.bytes += dib;
    if (r.bytes.size() % 2 != 0) r.bytes += '\0';
  }
  return dib_records.emplace(key, std::move(r)).first->second.bytes;
}

// The advances of a face at a height, in 65536ths of a thousandth of an
// inch, for the faces and heights the pages of this thread use (a page uses a
// handful, a run the same handful on every page). A table stays where it is
// while a page is written: tables are let go only before a page begins.
using AdvanceTable = std::array<int64_t, 256>;
struct AdvanceTables {
  struct Entry {
    const FontFace* face;
    int height;
    AdvanceTable fixed;
  };
  std::vector<std::unique_ptr<Entry>> entries;
  void BeginPage() {
    if (entries.size() > 64) entries.clear();
  }
  const AdvanceTable& Of(const FontFace& face, int height) {
    for (const auto& e : entries)
      if (e->face == &face && e->height == height) return e->fixed;
    auto e = std::make_unique<Entry>();
    e->face = &face;
    e->height = height;
    for (size_t c = 0; c < 256; ++c) e->fixed[c] = std::llround(face.advance[c] * height * 65536.0);
    entries.push_back(std::move(e));
    return entries.back()->fixed;
  }
};
thread_local AdvanceTables advance_tables;

// The state of the device context that the records have set, saved and
// restored with SAVEDC / RESTOREDC.
struct DcState {
  int font = -1;  // index into the page's fonts
  uint16_t align = 0xFFFF;
  int bk_mode = -1;
  int32_t text_color = -1;
  int brush = -1;
  int pen_width = -1;
};

// The records of a page, each put together by hand as the format lays it
// out: the record's size in 16-bit words (32 bits), its function (16 bits),
// its parameters, little-endian; a string in a record is padded with a zero
// to a whole word. (Going through libUEMF cost an allocation and a copy per
// record, and more than the rest of the page.) The objects take the lowest
// free slot of the object table, as a player numbers them.
class Writer {
 public:
  explicit Writer(const Page& page) : page_(page) { advance_tables.BeginPage(); }

  std::string Write() {
    // The placeable header's frame, in 1000ths of an inch; a page too large
    // for 16 bits has no metafile.
    if (page_.width < 0 || page_.height < 0 || page_.width > 32767 || page_.height > 32767) return {};
    const auto frame = [](int v) {
      return static_cast<uint16_t>(std::lround(static_cast<float>(v) / 1000.0f * 1000.0f));
    };
    // Room for a page like the one written last on this thread: pages of a
    // run are alike, so the text seldom grows by copying.
    thread_local size_t last_size = 8192;
    out_.reserve(last_size + last_size / 8);
    char h[U_SIZE_WMRPLACEABLE + U_SIZE_WMRHEADER];
    char* p = h;
    const uint16_t placeable[10] = {0xCDD7, 0x9AC6, 0, 0, 0, frame(page_.width), frame(page_.height), 1000, 0, 0};
    uint16_t sum = 0;
    for (uint16_t v : placeable) {
      put16(p, v);
      sum ^= v;
    }
    put16(p, sum);
    // The metafile's own header: in memory, 9 words, version 3; the sizes
    // are filled in at the end.
    static constexpr uint16_t kHeader[] = {1, 9, 0x0300, 0, 0, 0, 0, 0, 0};
    for (uint16_t v : kHeader) put16(p, v);
    out_.assign(h, sizeof h);
    Record(0x0103, {U_MM_ANISOTROPIC});                                  // SETMAPMODE
    Record(0x020B, {0, 0});                                              // SETWINDOWORG (y, x)
    Record(0x020C, {c16u(page_.height), c16u(page_.width)});             // SETWINDOWEXT
    Record(0x0201, {colour_lo(0xFFFFFF), colour_hi(0xFFFFFF)});         // SETBKCOLOR
    // No stock objects in WMF: the null brush and the white brush are our own.
    null_brush_ = CreateBrush(U_BS_NULL, 0);
    white_brush_ = CreateBrush(U_BS_SOLID, 0xFFFFFF);
    // The sheet as a rectangle of no pen and no brush: it draws nothing, but
    // a reader that sizes the picture from what is drawn (libwmf) sees the
    // whole sheet, margins included. CREATEPENINDIRECT: PS_NULL.
    Record(0x02FA, {U_PS_NULL, 0, 0, 0, 0});
    Select(NewObject());
    SelectBrush(0, null_brush_);
    Rect(0x041B, {0, 0, page_.width, page_.height});
    for (const auto& op : page_.ops) std::visit([this](const auto& o) { Draw(o); }, op);
    Record(0x0000, {});  // EOF
    // The header's sizes: the metafile in 16-bit words (its header and
    // records; the placeable header before it is not part of it), the
    // objects the table ever held, the largest record.
    char* m = out_.data() + U_SIZE_WMRPLACEABLE;
    const uint32_t words = static_cast<uint32_t>((out_.size() - U_SIZE_WMRPLACEABLE) / 2);
    char* q = m + 6;
    put32(q, words);
    put16(q, static_cast<uint16_t>(peak_));
    put32(q, largest_);
    last_size = out_.size();
    return std::move(out_);
  }

 private:
  static void put16(char*& p, uint16_t v) {
    *p++ = static_cast<char>(v & 0xFF);
    *p++ = static_cast<char>(v >> 8);
  }
  static void put32(char*& p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v & 0xFFFF));
    put16(p, static_cast<uint16_t>(v >> 16));
  }
  static uint16_t c16u(int v) { return static_cast<uint16_t>(c16(v)); }
  // A COLORREF (red, green, blue, 0) of 0x00BBGGRR, as two words.
  static uint16_t colour_lo(int32_t bgr) { return static_cast<uint16_t>(bgr & 0xFFFF); }
  static uint16_t colour_hi(int32_t bgr) { return static_cast<uint16_t>((bgr >> 16) & 0xFF); }

  // Appends a record of the given parameters and, after them, text padded
  // to a whole word.
  void Record(uint16_t function, std::initializer_list<uint16_t> params, std::string_view text = {}) {
    const uint32_t words = static_cast<uint32_t>(3 + params.size() + (text.size() + 1) / 2);
    char head[6 + 2 * 12];
    char* p = head;
    put32(p, words);
    put16(p, function);
    for (uint16_t v : params) put16(p, v);  // at most 12: no record here has more
    out_.append(head, static_cast<size_t>(p - head));
    if (!text.empty()) {
      out_.append(text);
      if (text.size() % 2 != 0) out_ += '\0';
    }
    largest_ = std::max(largest_, words);
  }
  // Records one more alive object: its slot.
  uint16_t NewObject() {
    size_t slot = 0;
    while (slot < slots_.size() && slots_[slot]) ++slot;
    if (slot == slots_.size()) slots_.push_back(true);
    slots_[slot] = true;
    peak_ = std::max(peak_, static_cast<uint32_t>(slot + 1));
    return static_cast<uint16_t>(slot);
  }
  uint16_t CreateBrush(uint16_t style, int32_t bgr) {
    Record(0x02FC, {style, colour_lo(bgr), colour_hi(bgr), 0});  // CREATEBRUSHINDIRECT
    return NewObject();
  }
  void Select(uint16_t object) { Record(0x012D, {object}); }  // SELECTOBJECT
  void Delete(uint16_t object) {
    Record(0x01F0, {object});  // DELETEOBJECT
    slots_[object] = false;
  }

  void SelectBrush(int which, uint16_t handle) {
    if (dc_.brush == which) return;
    Select(handle);
    dc_.brush = which;
  }
  void SelectPen(int width) {
    if (dc_.pen_width == width) return;
    auto it = pens_.find(width);
    if (it == pens_.end()) {
      // CREATEPENINDIRECT: solid, the width as a point (width, 0), black.
      Record(0x02FA, {U_PS_SOLID, static_cast<uint16_t>(width), 0, 0, 0});
      it = pens_.emplace(width, NewObject()).first;
    }
    Select(it->second);
    dc_.pen_width = width;
  }
  // A font of the page: its object's slot, the face whose metrics laid the
  // page out and the face's advances at the font's height.
  struct UsedFont {
    PageFont font;
    uint16_t slot;
    const FontFace* face;
    const AdvanceTable* advances;
  };
  // Selects the font.
  const UsedFont& SelectFont(const PageFont& f) {
    // The font selected now serves most texts: it is looked at first.
    size_t i = dc_.font >= 0 && fonts_[static_cast<size_t>(dc_.font)].font == f ? static_cast<size_t>(dc_.font) : 0;
    while (i < fonts_.size() && !(fonts_[i].font == f)) ++i;
    if (i == fonts_.size()) {
      // CREATEFONTINDIRECT: the character height (negative: the em size),
      // the weight; no width, escapement or orientation; roman, ANSI
      // character set, default precision, quality and pitch; the face name
      // up to its first zero, with a zero after it.
      const std::string_view name(f.face.c_str());
      std::string face(name);
      face += '\0';
      Record(0x02FB, {c16u(-f.height), 0, 0, 0, c16u(f.weight), 0, 0, 0, 0}, face);
      const FontFace& metrics = font_face(f.face, f.weight);
      fonts_.push_back({f, NewObject(), &metrics, &advance_tables.Of(metrics, f.height)});
    }
    if (dc_.font != static_cast<int>(i)) {
      Select(fonts_[i].slot);
      dc_.font = static_cast<int>(i);
    }
    return fonts_[i];
  }

  void Draw(const TextRun& t) {
    const UsedFont& font = SelectFont(t.font);
    const uint16_t align = align_bits(t.anchor);
    if (dc_.align != align) {
      Record(0x012E, {align, 0});  // SETTEXTALIGN
      dc_.align = align;
    }
    if (dc_.bk_mode != U_TRANSPARENT) {
      Record(0x0102, {U_TRANSPARENT, 0});  // SETBKMODE
      dc_.bk_mode = U_TRANSPARENT;
    }
    if (dc_.text_color != t.font.color) {
      Record(0x0209, {colour_lo(t.font.color), colour_hi(t.font.color)});  // SETTEXTCOLOR
      dc_.text_color = t.font.color;
    }
    // The text without zeros (a string of the format ends at one), at most
    // 2000 bytes.
    std::string_view text = t.text;
    std::string cleaned;
    if (text.find('\0') != std::string_view::npos) {
      cleaned.assign(text);
      cleaned.erase(std::remove(cleaned.begin(), cleaned.end(), '\0'), cleaned.end());
      text = cleaned;
    }
    if (text.size() > 2000) text = text.substr(0, 2000);
    // EXTTEXTOUT: y, x, the length, the options, the rectangle (left, top,
    // right, bottom) when the options use it, the text, the advance of each
    // character.
    const uint16_t y = c16u(t.baseline), x = c16u(t.x);
    const std::array<uint16_t, 4> b = {c16u(t.box.x), c16u(t.box.y), c16u(t.box.right()), c16u(t.box.bottom())};
    // The record written in place, its advances straight after the text: the
    // largest records of a page, so nothing of them is put together twice.
    auto text_out = [&](uint16_t opts, std::string_view chars) {
      const size_t n = chars.size();
      const size_t params = opts == 0 ? 4 : 8;
      const uint32_t words = static_cast<uint32_t>(3 + params + (n + 1) / 2 + n);
      const size_t at = out_.size();
      out_.resize(at + 2 * static_cast<size_t>(words));
      char* p = out_.data() + at;
      put32(p, words);
      put16(p, 0x0A32);
      for (uint16_t v : {y, x, static_cast<uint16_t>(n), opts}) put16(p, v);
      if (opts != 0)
        for (uint16_t v : b) put16(p, v);
      if (n > 0) std::memcpy(p, chars.data(), n);
      p += n;
      if (n % 2 != 0) *p++ = '\0';
      Advances(chars, *font.advances, p);
      largest_ = std::max(largest_, words);
    };
    // The opaque background of a text is a text of its own, a blank over the
    // box filled and clipped (no reader then draws a background it does not
    // clip; and a reader that draws a text character by character, libwmf,
    // would fill the box again for each character, over the ones before).
    // The reader joins the pair again. A background with no text is filled
    // by a text of no characters.
    if (t.opaque) {
      if (text.empty()) {
        text_out(U_ETO_OPAQUE | (t.clipped ? U_ETO_CLIPPED : 0), {});
        return;
      }
      text_out(U_ETO_OPAQUE | U_ETO_CLIPPED, " ");
    }
    if (text.empty()) return;
    text_out(t.clipped ? U_ETO_CLIPPED : 0, text);
  }
  // The advances of the characters (written at p, a word each), in
  // thousandths of an inch, from the metrics the page was laid out with:
  // each one the distance between the rounded positions of its start and its
  // end (halves away from zero), summed in 65536ths, so that they add up to
  // the text's width. A reader that draws the text in another face keeps
  // every character where this one puts it.
  static void Advances(std::string_view text, const AdvanceTable& fixed, char* p) {
    int64_t at = 0, before = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      at += fixed[static_cast<unsigned char>(text[i])];
      const int64_t after = at >= 0 ? (at + 32768) >> 16 : -((32768 - at) >> 16);
      put16(p, static_cast<uint16_t>(c16(static_cast<int>(after - before))));
      before = after;
    }
  }
  // RECTANGLE or INTERSECTCLIPRECT: bottom, right, top, left.
  void Rect(uint16_t function, const PageRect& r) {
    Record(function, {c16u(r.bottom()), c16u(r.right()), c16u(r.y), c16u(r.x)});
  }
  void Draw(const RectOp& r) {
    SelectPen(r.pen);
    if (r.has_fill && r.fill == 0xFFFFFF) {
      SelectBrush(1, white_brush_);
    } else if (r.has_fill) {
      const uint16_t h = CreateBrush(U_BS_SOLID, r.fill);
      Select(h);
      dc_.brush = -1;
      Rect(0x041B, r.r);
      SelectBrush(0, null_brush_);
      Delete(h);
      return;
    } else {
      SelectBrush(0, null_brush_);
    }
    Rect(0x041B, r.r);
  }
  void Draw(const LineOp& l) {
    SelectPen(l.pen);
    Record(0x0214, {c16u(l.y1), c16u(l.x1)});  // MOVETO
    Record(0x0213, {c16u(l.y2), c16u(l.x2)});  // LINETO
  }
  void Draw(const ImageOp& im) {
    if (!im.bitmap || im.bitmap->width <= 0 || im.dest.w <= 0 || im.dest.h <= 0) return;
    std::lock_guard<std::mutex> lock(dib_mu);
    const std::string& rec = dib_record(im);
    if (rec.size() < 4) return;
    uint32_t words = 0;
    std::memcpy(&words, rec.data(), 4);
    out_.append(rec);
    largest_ = std::max(largest_, words);
  }
  void Draw(const ClipBegin& c) {
    Record(0x001E, {});  // SAVEDC
    saved_.push_back(dc_);
    Rect(0x0416, c.r);
  }
  void Draw(const ClipEnd&) {
    if (saved_.empty()) return;
    Record(0x0127, {0xFFFF});  // RESTOREDC -1
    dc_ = saved_.back();
    saved_.pop_back();
  }

  const Page& page_;
  std::string out_;
  uint32_t largest_ = 0;  // in 16-bit words
  std::vector<bool> slots_;  // the object table: the slots taken
  uint32_t peak_ = 0;        // the slots ever taken
  uint16_t null_brush_ = 0, white_brush_ = 0;
  std::map<int, uint16_t> pens_;
  std::vector<UsedFont> fonts_;
  DcState dc_;
  std::vector<DcState> saved_;
};

}  // namespace

std::string write_wmf(const Page& page) { return Writer(page).Write(); }

// ---------------------------------------------------------------------------
// Reading. Every record is checked before anything in it is read: its size
// against what is left of the file and against the least its type needs,
// and every length, count and index inside it against the record. The
// fields are read directly from the bytes.

namespace {

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int16_t s16(const uint8_t* p) { return static_cast<int16_t>(u16(p)); }
uint32_t u32(const uint8_t* p) { return u16(p) | (static_cast<uint32_t>(u16(p + 2)) << 16); }
int32_t s32(const uint8_t* p) { return static_cast<int32_t>(u32(p)); }
int32_t bgr_at(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }

const char* record_name(int type) {
  switch (type) {
    case U_WMR_EOF: return "EOF";
    case U_WMR_SETBKCOLOR: return "SETBKCOLOR";
    case U_WMR_SETBKMODE: return "SETBKMODE";
    case U_WMR_SETMAPMODE: return "SETMAPMODE";
    case U_WMR_SETTEXTCOLOR: return "SETTEXTCOLOR";
    case U_WMR_SETWINDOWORG: return "SETWINDOWORG";
    case U_WMR_SETWINDOWEXT: return "SETWINDOWEXT";
    case U_WMR_LINETO: return "LINETO";
    case U_WMR_MOVETO: return "MOVETO";
    case U_WMR_INTERSECTCLIPRECT: return "INTERSECTCLIPRECT";
    case U_WMR_RECTANGLE: return "RECTANGLE";
    case U_WMR_SAVEDC: return "SAVEDC";
    case U_WMR_TEXTOUT: return "TEXTOUT";
    case U_WMR_RESTOREDC: return "RESTOREDC";
    case U_WMR_SELECTOBJECT: return "SELECTOBJECT";
    case U_WMR_SETTEXTALIGN: return "SETTEXTALIGN";
    case U_WMR_EXTTEXTOUT: return "EXTTEXTOUT";
    case U_WMR_STRETCHDIB: return "STRETCHDIB";
    case U_WMR_DIBSTRETCHBLT: return "DIBSTRETCHBLT";
    case U_WMR_DIBBITBLT: return "DIBBITBLT";
    case U_WMR_DIBCREATEPATTERNBRUSH: return "DIBCREATEPATTERNBRUSH";
    case U_WMR_DELETEOBJECT: return "DELETEOBJECT";
    case U_WMR_CREATEPALETTE: return "CREATEPALETTE";
    case U_WMR_CREATEPATTERNBRUSH: return "CREATEPATTERNBRUSH";
    case U_WMR_CREATEPENINDIRECT: return "CREATEPENINDIRECT";
    case U_WMR_CREATEFONTINDIRECT: return "CREATEFONTINDIRECT";
    case U_WMR_CREATEBRUSHINDIRECT: return "CREATEBRUSHINDIRECT";
    case U_WMR_CREATEREGION: return "CREATEREGION";
    default: return nullptr;
  }
}

// The least size in bytes of the records this reader interprets (the six
// bytes of size and function, then the fixed fields); 6 for the others.
size_t min_record_size(int type) {
  switch (type) {
    case U_WMR_SETBKMODE:
    case U_WMR_SETTEXTALIGN:
    case U_WMR_SELECTOBJECT:
    case U_WMR_DELETEOBJECT:
    case U_WMR_RESTOREDC: return 8;
    case U_WMR_SETBKCOLOR:
    case U_WMR_SETTEXTCOLOR:
    case U_WMR_MOVETO:
    case U_WMR_LINETO: return 10;
    case U_WMR_TEXTOUT: return 12;  // length, then the coordinates after the text
    case U_WMR_CREATEBRUSHINDIRECT:
    case U_WMR_INTERSECTCLIPRECT:
    case U_WMR_RECTANGLE:
    case U_WMR_EXTTEXTOUT: return 14;
    case U_WMR_CREATEPENINDIRECT: return 16;
    case U_WMR_CREATEFONTINDIRECT: return 24;  // the font's fixed part, without its face name
    case U_WMR_STRETCHDIB: return 28;          // the placement, without the bitmap
    case U_WMR_DIBSTRETCHBLT: return 26;
    case U_WMR_DIBBITBLT: return 22;
    default: return 6;
  }
}

bool creates_object(int type) {
  switch (type) {
    case U_WMR_CREATEFONTINDIRECT:
    case U_WMR_CREATEPENINDIRECT:
    case U_WMR_CREATEBRUSHINDIRECT:
    case U_WMR_DIBCREATEPATTERNBRUSH:
    case U_WMR_CREATEPALETTE:
    case U_WMR_CREATEPATTERNBRUSH:
    case U_WMR_CREATEREGION: return true;
    default: return false;
  }
}

struct WObject {
  enum Kind { None, Font, Pen, Brush, Other } kind = None;
  PageFont font;
  int pen_width = 0;
  bool pen_null = false;
  bool brush_solid = false;
  int32_t brush_color = 0;
};

struct ReadState {
  int font = -1, pen = -1, brush = -1;
  uint16_t align = 0;
  uint16_t bk_mode = U_OPAQUE;
  int32_t text_color = 0;
  int32_t bk_color = 0xFFFFFF;
  int cx = 0, cy = 0;  // current position
};

// The largest page a metafile may describe: 200 inches a side.
constexpr int kMaxPageSide = 200000;
// The pixels the pictures of one page may take together once decoded.
constexpr int64_t kMaxPagePicturePixels = 4 * kMaxPicturePixels;

// Logical units to thousandths of an inch, rounded half away from zero.
struct Scale {
  double k = 1.0;
  int operator()(int v) const { return static_cast<int>(v * k + (v >= 0 ? 0.5 : -0.5)); }
  PageRect Rect(const uint8_t* q) const {  // left, top, right, bottom
    const int l = (*this)(s16(q)), t = (*this)(s16(q + 2)), r = (*this)(s16(q + 4)), b = (*this)(s16(q + 6));
    return PageRect{l, t, r - l, b - t};
  }
  PageRect Reversed(const uint8_t* q) const {  // bottom, right, top, left
    const int b = (*this)(s16(q)), r = (*this)(s16(q + 2)), t = (*this)(s16(q + 4)), l = (*this)(s16(q + 6));
    return PageRect{l, t, r - l, b - t};
  }
};

// The placeable header, when there is one, then the metafile header: *off
// comes past them, *sx turns the file's units into thousandths of an inch,
// and the page gets the placeable header's size.
Status read_headers(const uint8_t* file, size_t n, Page* page, Scale* sx, size_t* off) {
  *off = 0;
  // The placeable header: key, handle, bounding box (left, top, right,
  // bottom), units per inch, reserved, checksum.
  if (n >= 22 && u32(file) == 0x9AC6CDD7) {
    const int left = s16(file + 6), top = s16(file + 8), right = s16(file + 10), bottom = s16(file + 12);
    const uint16_t inch = u16(file + 14);
    if (inch == 0) return Status::Error(tr("the placeable header gives no units per inch"));
    sx->k = 1000.0 / inch;
    const double w = (right - left) * sx->k, h = (bottom - top) * sx->k;
    if (!(w >= 1 && h >= 1 && w <= kMaxPageSide && h <= kMaxPageSide))
      return Status::Error(trf("the page is {:.0f} x {:.0f} thousandths of an inch, outside 1 to {}", w, h,
                                       kMaxPageSide));
    page->width = static_cast<int>(w + 0.5);
    page->height = static_cast<int>(h + 0.5);
    *off = 22;
  }
  // The metafile header: type, header size (9 words), version, file size,
  // object count, largest record, unused.
  if (n - *off < 18 || u16(file + *off + 2) != 9 || (u16(file + *off) != 1 && u16(file + *off) != 2))
    return Status::Error(tr("not a Windows metafile"));
  *off += 18;
  return Status::Ok();
}

// The object a record of creates_object(type) makes: a font, pen or brush as
// drawing needs it; any other only holds its slot.
WObject created_object(int type, const uint8_t* p, const uint8_t* end, const Scale& sx) {
  WObject o;
  o.kind = WObject::Other;
  if (type == U_WMR_CREATEFONTINDIRECT) {
    // Height, width, escapement, orientation, weight, italic and seven
    // more bytes, then the face name (at most 32 bytes, ended by NUL).
    o.kind = WObject::Font;
    const int16_t height = s16(p + 6), weight = s16(p + 14);
    const auto* name = reinterpret_cast<const char*>(p + 24);
    size_t len = 0;
    while (p + 24 + len < end && len < 32 && name[len] != '\0') ++len;
    o.font.face.assign(name, len);
    o.font.height = sx(height < 0 ? -height : height);
    o.font.weight = weight > 0 ? weight : 400;
  } else if (type == U_WMR_CREATEPENINDIRECT) {  // style, width (x, y), colour
    o.kind = WObject::Pen;
    o.pen_width = sx(s16(p + 8));
    o.pen_null = (u16(p + 6) & 0xF) == 5;  // PS_NULL
  } else if (type == U_WMR_CREATEBRUSHINDIRECT) {  // style, colour, hatch
    o.kind = WObject::Brush;
    o.brush_solid = u16(p + 6) == U_BS_SOLID;
    o.brush_color = bgr_at(p + 8);
  }
  return o;
}

// The text of a TEXTOUT or EXTTEXTOUT record of size bytes at p, drawn in
// the state st: "" and *t filled, or what is wrong with the record.
std::string read_text(int type, const uint8_t* p, uint64_t size, const Scale& sx, const ReadState& st,
                      const std::vector<WObject>& objects, TextRun* t) {
  int x = 0, y = 0, length = 0;
  uint16_t opts = 0;
  const uint8_t* text = nullptr;
  PageRect box;
  if (type == U_WMR_EXTTEXTOUT) {
    // y, x, length, options, [rectangle], text, [character advances]
    y = s16(p + 6);
    x = s16(p + 8);
    length = s16(p + 10);
    opts = u16(p + 12);
    size_t text_at = 14;
    if (opts & (U_ETO_OPAQUE | U_ETO_CLIPPED)) {
      if (size < 22) return tr("no room for the rectangle its options call for");
      box = sx.Rect(p + 14);
      text_at = 22;
    }
    if (length < 0) return trf("a text length of {}", length);
    if (static_cast<uint64_t>(length) > size - text_at) return trf("its text of {} bytes runs past the record", length);
    text = p + text_at;
  } else {
    // length, text (padded to a whole word), y, x
    length = s16(p + 6);
    if (length < 0) return trf("a text length of {}", length);
    const uint64_t padded = (static_cast<uint64_t>(length) + 1) & ~uint64_t{1};
    if (8 + padded + 4 > size) return trf("its text of {} bytes runs past the record", length);
    text = p + 8;
    y = s16(p + 8 + padded);
    x = s16(p + 10 + padded);
  }
  if (st.font >= 0) t->font = objects[static_cast<size_t>(st.font)].font;
  t->font.color = st.text_color;
  t->x = sx(x);
  t->baseline = sx(y);
  // A reference point on the top or the bottom of the text moves to
  // its baseline.
  if ((st.align & U_TA_BASELINE) != U_TA_BASELINE) {
    const FontFace& face = font_face(t->font.face, t->font.weight);
    if (st.align & U_TA_BOTTOM)
      t->baseline -= static_cast<int>(face.descent * t->font.height + 0.5);
    else
      t->baseline += face.ascent_of(t->font.height);
  }
  const uint16_t h = st.align & U_TA_CENTER;
  t->anchor = h == U_TA_CENTER ? TextAnchor::Centre : h == U_TA_RIGHT ? TextAnchor::Right : TextAnchor::Left;
  t->opaque = (opts & U_ETO_OPAQUE) != 0;
  t->clipped = (opts & U_ETO_CLIPPED) != 0;
  t->box = box;
  t->text.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  t->text.erase(std::remove(t->text.begin(), t->text.end(), '\0'), t->text.end());
  return {};
}

// The object of index i of the state (a font, pen or brush); nullptr for -1,
// none selected.
const WObject* selected(int i, const std::vector<WObject>& objects) {
  return i >= 0 ? &objects[static_cast<size_t>(i)] : nullptr;
}

// SELECTOBJECT and DELETEOBJECT of object i: "", or what is wrong.
std::string select_or_delete(int type, uint16_t i, std::vector<WObject>& objects, WmfObjectTable& table,
                             ReadState& st) {
  if (i >= objects.size()) return trf("object {} was never created", i);
  if (type == U_WMR_DELETEOBJECT) {
    table.Remove(i);
    objects[i] = WObject{};
    return {};
  }
  switch (objects[i].kind) {
    case WObject::Font: st.font = i; break;
    case WObject::Pen: st.pen = i; break;
    case WObject::Brush: st.brush = i; break;
    default: break;
  }
  return {};
}

// A LINETO record from the current position, which moves to its end; drawn
// unless the pen is the null pen.
void line_to(const uint8_t* p, const Scale& sx, ReadState& st, const std::vector<WObject>& objects, Page* page) {
  LineOp l;
  l.x1 = st.cx;
  l.y1 = st.cy;
  l.x2 = sx(s16(p + 8));
  l.y2 = sx(s16(p + 6));
  const WObject* pen = selected(st.pen, objects);
  l.pen = pen != nullptr ? pen->pen_width : 0;
  if (pen == nullptr || !pen->pen_null) page->ops.push_back(l);
  st.cx = l.x2;
  st.cy = l.y2;
}

// A RECTANGLE record, outlined with the pen and filled with a solid brush.
RectOp rectangle(const uint8_t* p, const Scale& sx, const ReadState& st, const std::vector<WObject>& objects) {
  RectOp o;
  o.r = sx.Reversed(p + 6);
  const WObject* pen = selected(st.pen, objects);
  const WObject* brush = selected(st.brush, objects);
  o.pen = pen != nullptr && !pen->pen_null ? pen->pen_width : 0;
  if (brush != nullptr && brush->brush_solid) {
    o.has_fill = true;
    o.fill = brush->brush_color;
  }
  return o;
}


}  // namespace

size_t WmfObjectTable::Insert() {
  size_t slot = kMaxSlots;
  // The first group with a free slot, from the lowest that may have one.
  for (size_t s = hint_; s < summary_.size(); ++s) {
    ++probes_;
    if (summary_[s] != ~uint64_t{0}) {
      hint_ = s;
      const size_t g = s * 64 + static_cast<size_t>(__builtin_ctzll(~summary_[s]));
      ++probes_;
      slot = g * 64 + static_cast<size_t>(__builtin_ctzll(~used_[g]));
      break;
    }
  }
  if (slot >= kMaxSlots) return kMaxSlots;
  const size_t g = slot / 64;
  used_[g] |= uint64_t{1} << (slot % 64);
  if (used_[g] == ~uint64_t{0}) summary_[g / 64] |= uint64_t{1} << (g % 64);
  return slot;
}

bool WmfObjectTable::Occupied(size_t slot) const {
  return slot < kMaxSlots && (used_[slot / 64] >> (slot % 64) & 1) != 0;
}

void WmfObjectTable::Remove(size_t slot) {
  if (!Occupied(slot)) return;
  ++probes_;
  const size_t g = slot / 64;
  used_[g] &= ~(uint64_t{1} << (slot % 64));
  summary_[g / 64] &= ~(uint64_t{1} << (g % 64));
  hint_ = std::min(hint_, g / 64);
}

namespace {

// The pixels of a run-length compressed bitmap (BI_RLE8, or BI_RLE4 with
// bits 4) as colour indices, rows bottom-up; pixels the data leaves out stay
// at index 0xFFFF. Runs of a count and an index (two indices alternating for
// BI_RLE4), or escapes: 0 0 the end of a row, 0 1 the end of the picture,
// 0 2 dx dy a move, 0 n (n > 2) n indices as they are, padded to a word. An
// error when the data ends inside a run or an escape; pixels past the end of
// a row are not drawn, as on a screen.
bool decode_rle(const uint8_t* data, size_t n, int bits, int64_t width, int64_t rows, std::vector<uint16_t>& out,
                std::string* why) {
  out.assign(static_cast<size_t>(width * rows), 0xFFFF);
  int64_t x = 0, y = 0;
  size_t at = 0;
  auto put = [&](unsigned index) {
    if (x < width && y < rows) out[static_cast<size_t>(y * width + x)] = static_cast<uint16_t>(index);
    ++x;
  };
  while (y < rows) {
    if (n - at < 2) {
      if (at == n) return true;  // no end mark: the picture ends with its data
      *why = trf("its run-length data ends inside a run at byte {}", at);
      return false;
    }
    const unsigned count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) put(bits == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 0xF));
      continue;
    }
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (n - at < 2) {
        *why = trf("its run-length data ends inside a move at byte {}", at - 2);
        return false;
      }
      x += data[at];
      y += data[at + 1];
      at += 2;
    } else {
      const size_t bytes = bits == 8 ? value : (value + 1) / 2;
      const size_t padded = (bytes + 1) & ~size_t{1};
      if (n - at < bytes) {
        *why = trf("its run-length data ends inside a run of {} pixels at byte {}", value, at - 2);
        return false;
      }
      for (unsigned i = 0; i < value; ++i)
        put(bits == 8 ? data[at + i] : (i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 0xF));
      at += std::min(padded, n - at);
    }
  }
  return true;
}

}  // namespace

std::shared_ptr<const Bitmap> WmfReader::Picture(const uint8_t* dib, size_t avail, int64_t* budget,
                                                 std::string* why) {
  // BITMAPINFOHEADER: size, width, height, planes, bits per pixel,
  // compression, image size, resolution (2), colours used, important.
  if (avail < 40) {
    *why = trf("no room for its bitmap header: {} bytes, fewer than 40", avail);
    return nullptr;
  }
  const uint32_t header = u32(dib);
  const int32_t width = s32(dib + 4), height = s32(dib + 8);
  const uint16_t bits = u16(dib + 14);
  const uint32_t compression = u32(dib + 16), image_size = u32(dib + 20), used = u32(dib + 32);
  if (header < 40 || header > avail) {
    *why = trf("its bitmap header says {} bytes, where the record holds {}", header, avail);
    return nullptr;
  }
  if (width <= 0 || height == 0 || height == INT32_MIN) {
    *why = trf("a bitmap of {} x {} pixels", width, height);
    return nullptr;
  }
  const bool top_down = height < 0;
  const int64_t rows = top_down ? -static_cast<int64_t>(height) : height;
  if (static_cast<int64_t>(width) * rows > kMaxPicturePixels) {
    *why = trf("a bitmap of {} x {} pixels, more than the {} a picture may have", width, rows, kMaxPicturePixels);
    return nullptr;
  }
  const bool rle = compression == U_BI_RLE8 || compression == U_BI_RLE4;
  const bool packed = compression == U_BI_PNG || compression == U_BI_JPEG;
  const bool fields = compression == U_BI_BITFIELDS;
  if (fields) {
    if (bits != 16 && bits != 32) {
      *why = trf("a bitmap of bit fields of {} bits a pixel", bits);
      return nullptr;
    }
  } else if (compression == U_BI_RGB) {
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
      *why = trf("an uncompressed bitmap of {} bits a pixel", bits);
      return nullptr;
    }
  } else if (rle) {
    if (top_down) {
      *why = tr("a run-length bitmap stored top-down");
      return nullptr;
    }
    if (bits != (compression == U_BI_RLE8 ? 8 : 4)) {
      *why = trf("a run-length bitmap of {} bits a pixel", bits);
      return nullptr;
    }
  } else if (!packed) {
    *why = trf("a bitmap of compression {}, which is not drawn", compression);
    return nullptr;
  }
  size_t colours = 0;
  if (!packed && bits <= 8) {
    colours = used != 0 ? used : size_t{1} << bits;
    if (colours > (size_t{1} << bits)) {
      *why = trf("a colour table of {} colours for {} bits a pixel", used, bits);
      return nullptr;
    }
  }
  // The masks of bit fields: in a header of their own size (52 bytes or
  // more), else the three words after the header.
  const size_t table = header + 4 * colours + (fields && header < 52 ? 12 : 0);
  if (table > avail) {
    *why = fields ? tr("its bit fields run past the record")
                  : trf("its colour table of {} colours runs past the record", colours);
    return nullptr;
  }
  // Where each of red, green and blue lies in a pixel of 16 or 32 bits.
  struct Field {
    uint32_t mask;
    int shift = 0, width = 0;
    uint8_t Of(uint32_t v) const {
      if (width == 0) return 0;
      const uint32_t c = (v & mask) >> shift;
      return static_cast<uint8_t>(width >= 8 ? c >> (width - 8) : c * 255 / ((1u << width) - 1));
    }
  };
  std::array<Field, 3> rgb{Field{bits == 16 ? 0x7C00u : 0xFF0000u}, Field{bits == 16 ? 0x03E0u : 0xFF00u},
                           Field{bits == 16 ? 0x001Fu : 0xFFu}};
  if (fields)
    for (int k = 0; k < 3; ++k) rgb[static_cast<size_t>(k)].mask = u32(dib + 40 + 4 * k);
  for (Field& f : rgb) {
    if (f.mask == 0) continue;
    while (((f.mask >> f.shift) & 1) == 0) ++f.shift;
    while (f.shift + f.width < 32 && ((f.mask >> (f.shift + f.width)) & 1) != 0) ++f.width;
  }
  std::string_view data;  // the pixels, the run-length data, or the PNG or JPEG file
  size_t stride = 0;
  if (compression == U_BI_RGB || fields) {
    stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    const uint64_t need = static_cast<uint64_t>(stride) * static_cast<uint64_t>(rows);
    if (need > avail - table) {
      *why = trf("its {} x {} pixels take {} bytes, where the record holds {}", width, rows, need, avail - table);
      return nullptr;
    }
    if (image_size != 0 && image_size < need) {
      *why = trf("its image size says {} bytes, fewer than its {} x {} pixels take ({})", image_size, width, rows,
                 need);
      return nullptr;
    }
    data = {reinterpret_cast<const char*>(dib + table), static_cast<size_t>(need)};
  } else {
    if (image_size == 0 || image_size > avail - table || (packed && top_down)) {
      *why = trf("its image size says {} bytes, where the record holds {}", image_size, avail - table);
      return nullptr;
    }
    data = {reinterpret_cast<const char*>(dib + table), image_size};
  }
  const std::string_view whole(reinterpret_cast<const char*>(dib), table + data.size());
  const size_t hash = std::hash<std::string_view>{}(whole);
  auto it = pictures_.find(hash);
  if (it != pictures_.end() && it->second.first == whole) return it->second.second;
  const int64_t pixels = static_cast<int64_t>(width) * rows;
  if (pixels > *budget) {
    *why = trf("the pictures of the page take more than the {} pixels a page may have", kMaxPagePicturePixels);
    return nullptr;
  }
  *budget -= pixels;

  std::shared_ptr<const Bitmap> picture;
  if (packed) {
    picture = decode_picture(data);
    // The file inside must be the picture the header declares.
    if (!picture || picture->width != width || picture->height != rows) {
      *why = trf("its {} data is not a picture of {} x {} pixels", compression == U_BI_PNG ? "PNG" : "JPEG", width,
                 rows);
      return nullptr;
    }
  } else {
    const uint8_t* ct = dib + header;
    std::vector<uint16_t> indices;
    if (rle && !decode_rle(reinterpret_cast<const uint8_t*>(data.data()), data.size(), bits, width, rows, indices, why))
      return nullptr;
    auto b = std::make_shared<Bitmap>();
    b->width = width;
    b->height = static_cast<int>(rows);
    b->stride = (width * 3 + 3) & ~3;
    b->bgr.assign(static_cast<size_t>(b->stride) * static_cast<size_t>(rows), 0);
    auto colour = [&](uint8_t* d, unsigned index) {
      if (index == 0xFFFF) {  // left out by run-length data: the paper shows
        d[0] = d[1] = d[2] = 255;
      } else if (index < colours) {
        d[0] = ct[4 * index];
        d[1] = ct[4 * index + 1];
        d[2] = ct[4 * index + 2];
      }
    };
    for (int64_t y = 0; y < rows; ++y) {
      const int64_t src_row = top_down ? y : rows - 1 - y;
      uint8_t* d = b->bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(b->stride);
      if (rle) {
        for (int32_t x = 0; x < width; ++x) colour(d + 3 * x, indices[static_cast<size_t>(src_row * width + x)]);
        continue;
      }
      const auto* s = reinterpret_cast<const uint8_t*>(data.data()) + static_cast<size_t>(src_row) * stride;
      for (int32_t x = 0; x < width; ++x) {
        if (bits == 16 || (bits == 32 && fields)) {  // red, green and blue where the fields say
          const uint32_t v = bits == 16 ? u16(s + 2 * static_cast<size_t>(x)) : u32(s + 4 * static_cast<size_t>(x));
          d[3 * x] = rgb[2].Of(v);
          d[3 * x + 1] = rgb[1].Of(v);
          d[3 * x + 2] = rgb[0].Of(v);
        } else if (bits >= 24) {
          const uint8_t* q = s + static_cast<size_t>(x) * (bits / 8);
          d[3 * x] = q[0];
          d[3 * x + 1] = q[1];
          d[3 * x + 2] = q[2];
        } else {
          const size_t bit = static_cast<size_t>(x) * bits;
          colour(d + 3 * x, (s[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
        }
      }
    }
    picture = std::move(b);
  }
  if (pictures_.size() >= 16) pictures_.clear();
  pictures_[hash] = {std::string(whole), picture};
  return picture;
}

// Through the one reader of page images: a page of the run's store is read
// from there, any other name as a file.
Status WmfReader::ReadFile(const std::string& path, Page* page) {
  if (Status st = read_page_image(path, &bytes_); !st.ok())
    return Status::Error(trf("cannot open {}: {}", path, std::strerror(st.code() != 0 ? st.code() : ENOENT)));
  return Read(bytes_, page);
}

Status WmfReader::Read(std::string_view bytes, Page* page) {
  page->ops.clear();
  const auto* file = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t off = 0;
  Scale sx;
  if (Status headers = read_headers(file, n, page, &sx, &off); !headers.ok()) return headers;

  objects_ = WmfObjectTable();
  std::vector<WObject> objects;
  ReadState st;
  std::vector<ReadState> saved;
  int open_clips = 0;
  int64_t budget = kMaxPagePicturePixels;
  size_t background = SIZE_MAX;  // ops.size() just after an opaque background that a text may join
  while (true) {
    const size_t at = off;
    if (at == n) return Status::Error(tr("the metafile ends without its end record"));
    auto fail = [&](int type, const std::string& what) {
      const char* name = record_name(type);
      return Status::Error(trf("record at byte {} ({}): {}", at,
                                       name != nullptr ? std::string(name) : trf("type {:#04x}", type), what));
    };
    if (n - at < 6) return Status::Error(trf("record at byte {}: the file ends inside it", at));
    const uint8_t* p = file + at;
    const int type = p[4];
    const uint64_t size = 2 * static_cast<uint64_t>(u32(p));
    if (size > n - at) return fail(type, trf("its size, {} bytes, runs past the end of the file", size));
    if (size < min_record_size(type))
      return fail(type, trf("{} bytes, fewer than the {} its type needs", size, min_record_size(type)));
    const uint8_t* end = p + size;

    if (creates_object(type)) {
      const size_t slot = objects_.Insert();
      if (slot == WmfObjectTable::kMaxSlots) return fail(type, tr("more objects at once than a metafile can number"));
      if (slot >= objects.size()) objects.resize(slot + 1);
      objects[slot] = created_object(type, p, end, sx);
      off += size;
      continue;
    }

    switch (type) {
      case U_WMR_EOF:
        while (open_clips-- > 0) page->ops.push_back(ClipEnd{});
        return Status::Ok();
      case U_WMR_SETBKMODE: st.bk_mode = u16(p + 6); break;
      case U_WMR_SETBKCOLOR: st.bk_color = bgr_at(p + 6); break;
      case U_WMR_SETTEXTCOLOR: st.text_color = bgr_at(p + 6); break;
      case U_WMR_SETTEXTALIGN: st.align = u16(p + 6); break;
      case U_WMR_SELECTOBJECT:
      case U_WMR_DELETEOBJECT:
        if (const std::string wrong = select_or_delete(type, u16(p + 6), objects, objects_, st); !wrong.empty())
          return fail(type, wrong);
        break;
      case U_WMR_SAVEDC:
        saved.push_back(st);
        break;
      case U_WMR_RESTOREDC:
        if (!saved.empty()) {
          st = saved.back();
          saved.pop_back();
        }
        if (open_clips > 0) {
          page->ops.push_back(ClipEnd{});
          --open_clips;
        }
        break;
      case U_WMR_INTERSECTCLIPRECT:
        page->ops.push_back(ClipBegin{sx.Reversed(p + 6)});
        ++open_clips;
        break;
      case U_WMR_MOVETO:  // y, x
        st.cx = sx(s16(p + 8));
        st.cy = sx(s16(p + 6));
        break;
      case U_WMR_LINETO: line_to(p, sx, st, objects, page); break;
      case U_WMR_RECTANGLE: {
        // A rectangle of no pen and no brush draws nothing (the sheet's
        // extent that the writer marks).
        const RectOp o = rectangle(p, sx, st, objects);
        const WObject* pen = st.pen >= 0 ? &objects[static_cast<size_t>(st.pen)] : nullptr;
        if (pen == nullptr || !pen->pen_null || o.has_fill) page->ops.push_back(o);
        break;
      }
      case U_WMR_EXTTEXTOUT:
      case U_WMR_TEXTOUT: {
        TextRun t;
        if (const std::string wrong = read_text(type, p, size, sx, st, objects, &t); !wrong.empty())
          return fail(type, wrong);
        // The writer's pair of records for an opaque text: its background, a
        // blank over the box, then the text in the same font at the same
        // place (clipped at the same box, if at all), as one opaque text.
        if (t.opaque && t.text == " ") {
          t.text.clear();
          page->ops.push_back(std::move(t));
          background = page->ops.size();
          break;
        }
        if (background == page->ops.size() && !t.opaque && !t.text.empty()) {
          TextRun& before = std::get<TextRun>(page->ops.back());
          if (before.x == t.x && before.baseline == t.baseline && before.anchor == t.anchor && before.font == t.font &&
              (!t.clipped || before.box == t.box)) {
            before.text = std::move(t.text);
            before.clipped = t.clipped;
            background = SIZE_MAX;
            break;
          }
        }
        page->ops.push_back(std::move(t));
        break;
      }
      case U_WMR_STRETCHDIB:
      case U_WMR_DIBSTRETCHBLT:
      case U_WMR_DIBBITBLT: {
        // STRETCHDIB: raster operation, colour usage, source height, width,
        // y, x, destination height, width, y, x, the bitmap. DIBSTRETCHBLT:
        // the same without the colour usage. DIBBITBLT: raster operation,
        // source y, x, the height, width, destination y, x, the bitmap (not
        // stretched). The last two without a bitmap fill with the brush, which
        // this system does not do; they are left out.
        const bool stretch = type == U_WMR_STRETCHDIB;
        const size_t fixed = stretch ? 28 : type == U_WMR_DIBSTRETCHBLT ? 26 : 22;
        if (!stretch && size == fixed + 2) break;
        // A picture that cannot be drawn as written refuses the file, as
        // any other malformed record does; one over no area draws nothing.
        ImageOp im;
        const uint8_t* place = p + fixed - 8;  // destination height, width, y, x
        if (type == U_WMR_DIBBITBLT)
          im.dest = {sx(s16(p + 20)), sx(s16(p + 18)), sx(s16(p + 16)), sx(s16(p + 14))};
        else
          im.dest = {sx(s16(place + 6)), sx(s16(place + 4)), sx(s16(place + 2)), sx(s16(place))};
        if (stretch && u16(p + 10) != U_DIB_RGB_COLORS)
          return fail(type, tr("its colours are indices into a palette, which is not drawn"));
        if (im.dest.w < 0 || im.dest.h < 0)
          return fail(type, trf("a mirrored destination of {} x {}", im.dest.w, im.dest.h));
        std::string why;
        im.bitmap = Picture(p + fixed, size - fixed, &budget, &why);
        if (!im.bitmap) return fail(type, why);
        if (im.dest.w > 0 && im.dest.h > 0) page->ops.push_back(std::move(im));
        break;
      }
      default:
        break;  // records this system does not write
    }
    off += size;
  }
}

}  // namespace ech35
