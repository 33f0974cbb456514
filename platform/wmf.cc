// WMF writer (libUEMF) and reader for the page model.
#include "platform/wmf.h"

#include "platform/fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <vector>

extern "C" {
#include <uwmf.h>
}

namespace ech35 {
namespace {

std::mutex uemf_mu;  // libUEMF keeps global state

// Red sits in the low byte: 0xFF8000 gives red 0x00, green 0x80 and blue 0xFF. bgr_of packs the
// bytes back in the same order.
U_COLORREF colorref(int32_t bgr) {
  return colorref3_set(static_cast<uint8_t>(bgr & 0xFF), static_cast<uint8_t>((bgr >> 8) & 0xFF),
                       static_cast<uint8_t>((bgr >> 16) & 0xFF));
}
int32_t bgr_of(const U_COLORREF& c) { return c.Red | (c.Green << 8) | (c.Blue << 16); }

// Metafile coordinates have 16 bits. Clamping keeps an oversized value at the edge: 40000 becomes
// 32767, where a plain cast would wrap to -25536 and land on the other side of the page.
int16_t c16(int v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}
U_POINT16 pt(int x, int y) {
  U_POINT16 p;
  p.x = c16(x);
  p.y = c16(y);
  return p;
}
U_RECT16 rect16(const PageRect& r) {
  U_RECT16 q;
  q.left = c16(r.x);
  q.top = c16(r.y);
  q.right = c16(r.right());
  q.bottom = c16(r.bottom());
  return q;
}

// The rectangle of EXTTEXTOUT is stored left, top, right, bottom; libUEMF's
// setter writes its fields in the reverse order (as for RECTANGLE, where that
// is right), so it is given them reversed.
U_RECT16 text_rect16(const PageRect& r) {
  U_RECT16 q;
  q.bottom = c16(r.x);
  q.right = c16(r.y);
  q.top = c16(r.right());
  q.left = c16(r.bottom());
  return q;
}

uint16_t align_bits(TextAnchor a) {
  switch (a) {
    case TextAnchor::Left: return U_TA_BASELINE;
    case TextAnchor::Right: return U_TA_BASELINE | U_TA_RIGHT;
    case TextAnchor::Centre: return U_TA_BASELINE | U_TA_CENTER;
  }
  return U_TA_BASELINE;
}

// The 24-bit bottom-up DIB record of a picture over a rectangle; the same
// picture in the same place gives the same record, so it is built once.
struct DibKey {
  // Pictures are told apart by address, not by pixels; two equal bitmaps in separate memory get a
  // record each.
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
// Without the shared pointer a freed bitmap's address could be reused by another picture, and the
// lookup would then return the old picture's record.
struct DibRecord {
  std::shared_ptr<const Bitmap> keep;  // the key's bitmap stays alive
  std::string bytes;
};
std::map<DibKey, DibRecord> dib_records;  // under uemf_mu
constexpr size_t kDibRecordLimit = 16;

// The reference points into dib_records and holds until the cache is next cleared, so the caller
// must use it before asking for another record. The caller holds uemf_mu.
const std::string& dib_record(const ImageOp& im) {
  const DibKey key{im.bitmap.get(), im.dest};
  auto it = dib_records.find(key);
  if (it != dib_records.end()) return it->second.bytes;
  // Clearing before the insertion bounds the memory and leaves the record about to be returned in
  // place.
  if (dib_records.size() >= kDibRecordLimit) dib_records.clear();
  const Bitmap& b = *im.bitmap;
  // Rows are copied whole, padding included, in reverse order: with a height of 3, row 0 goes to
  // place 2 and row 2 to place 0. The positive height in the header below declares this bottom-up
  // order.
  std::vector<char> px(static_cast<size_t>(b.stride) * static_cast<size_t>(b.height));
  for (int y = 0; y < b.height; ++y)  // bottom-up
    std::memcpy(px.data() + static_cast<size_t>(b.height - 1 - y) * static_cast<size_t>(b.stride),
                b.bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(b.stride), static_cast<size_t>(b.stride));
  const U_BITMAPINFOHEADER bh =
      bitmapinfoheader_set(b.width, b.height, 1, 24, U_BI_RGB, static_cast<uint32_t>(px.size()), 3937, 3937, 0, 0);
  U_BITMAPINFO* bmi = bitmapinfo_set(bh, nullptr);
  char* rec = U_WMRSTRETCHDIB_set(pt(im.dest.x, im.dest.y), pt(im.dest.w, im.dest.h), pt(0, 0), pt(b.width, b.height),
                                  U_DIB_RGB_COLORS, U_SRCCOPY, bmi, static_cast<uint32_t>(px.size()), px.data());
  std::free(bmi);
  DibRecord r;
  r.keep = im.bitmap;
  if (rec != nullptr) {
    // The size is counted in words and sits in the first four bytes, so a count of 20 means 40
    // bytes to keep. memcpy reads it without relying on the alignment of rec.
    uint32_t words = 0;  // the record's size in 16-bit words
    std::memcpy(&words, rec, 4);
    r.bytes.assign(rec, 2 * static_cast<size_t>(words));
    std::free(rec);
  }
  // A record that could not be built is stored as an empty string, which Draw skips; the same
  // picture is not tried again while the entry lasts.
  return dib_records.emplace(key, std::move(r)).first->second.bytes;
}

// The state of the device context that the records have set, saved and
// restored with SAVEDC / RESTOREDC.
struct DcState {
  int font = -1;  // index into the page's fonts
  // A value that align_bits does not return, so the first text on a page writes its alignment. The
  // -1 values in the other fields force the first selection in the same way.
  uint16_t align = 0xFFFF;
  int bk_mode = -1;
  int32_t text_color = -1;
  // 0 is the null brush, 1 the white brush, and -1 neither of them.
  int brush = -1;
  int pen_width = -1;
};

// Turns one page into the bytes of a metafile. Run writes the header and the fixed set-up, lets
// the Draw overloads append records in the order of the page's ops, and closes the file. The Draw
// methods compare what an op needs with dc_ and write a state record just where the two differ, so
// dc_ must match what a player of the records would hold at that point. An object serves one Run.
class Writer {
 public:
  explicit Writer(const Page& page) : page_(page) {}

  std::string Run() {
    // The library wants a file to write to, but the result is taken from its memory buffer, so the
    // file output goes to /dev/null. A failed start gives an empty string.
    if (wmf_start("/dev/null", 1 << 16, 1 << 16, &wt_) != 0) return {};
    wmf_htable_create(64, 64, &wht_);
    // The library takes the page size in inches, while the page is in thousandths: a width of 8500
    // is passed as 8.5. With 1000 units to the inch in the header, page coordinates go into the
    // records unscaled.
    U_PAIRF* size = U_PAIRF_set(static_cast<float>(page_.width) / 1000.0f, static_cast<float>(page_.height) / 1000.0f);
    if (char* rec = U_WMRHEADER_set(size, 1000)) wmf_header_append(reinterpret_cast<U_METARECORD*>(rec), wt_, 1);
    std::free(size);
    Add(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC));
    Add(U_WMRSETWINDOWORG_set(pt(0, 0)));
    Add(U_WMRSETWINDOWEXT_set(pt(page_.width, page_.height)));
    Add(U_WMRSETBKCOLOR_set(colorref(0xFFFFFF)));
    // No stock objects in WMF: the null brush and the white brush are our own.
    Add(wcreatebrushindirect_set(&null_brush_, wht_, U_WLOGBRUSH_set(U_BS_NULL, colorref(0), 0)));
    Add(wcreatebrushindirect_set(&white_brush_, wht_, U_WLOGBRUSH_set(U_BS_SOLID, colorref(0xFFFFFF), 0)));
    // The type held by the op picks the Draw overload. Later records paint over earlier ones, so
    // the order of the ops must be kept.
    for (const auto& op : page_.ops) std::visit([this](const auto& o) { Draw(o); }, op);
    Add(U_WMREOF_set());
    wmf_finish(wt_);  // completes the header (sizes, object count) in memory
    // The buffer is binary and belongs to wt_, so it is copied by length, after wmf_finish has
    // completed the header and before wmf_free releases it.
    std::string out(wt_->buf, wt_->used);
    wmf_free(&wt_);
    wmf_htable_free(&wht_);
    return out;
  }

 private:
  // The final 1 hands the record to the library, which frees it after appending; callers must not
  // touch it again. A null from a setter that failed is dropped.
  void Add(char* rec) {
    if (rec != nullptr) wmf_append(reinterpret_cast<U_METARECORD*>(rec), wt_, 1);
  }

  void SelectBrush(int which, uint32_t handle) {
    if (dc_.brush == which) return;
    Add(wselectobject_set(handle, wht_));
    dc_.brush = which;
  }
  // Pens are solid black and differ just in width. One is created at the first use of a width and
  // then kept for the rest of the page.
  void SelectPen(int width) {
    if (dc_.pen_width == width) return;
    auto it = pens_.find(width);
    if (it == pens_.end()) {
      uint32_t h = 0;
      Add(wcreatepenindirect_set(&h, wht_, U_PEN_set(U_PS_SOLID, static_cast<uint16_t>(width), colorref(0))));
      it = pens_.emplace(width, h).first;
    }
    Add(wselectobject_set(it->second, wht_));
    dc_.pen_width = width;
  }
  void SelectFont(const PageFont& f) {
    size_t i = 0;
    while (i < fonts_.size() && !(fonts_[i].first == f)) ++i;
    if (i == fonts_.size()) {
      // A negative height asks for the character height without internal leading, where a positive
      // one would mean the whole cell: 139 is written as -139. The reader takes the absolute
      // value.
      U_FONT* uf = U_FONT_set(c16(-f.height), 0, 0, 0, c16(f.weight), 0, 0, 0, U_ANSI_CHARSET, U_OUT_DEFAULT_PRECIS,
                              U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY, U_DEFAULT_PITCH | U_FF_DONTCARE,
                              const_cast<char*>(f.face.c_str()));
      uint32_t h = 0;
      Add(wcreatefontindirect_set(&h, wht_, uf));
      std::free(uf);
      fonts_.emplace_back(f, h);
    }
    if (dc_.font == static_cast<int>(i)) return;
    Add(wselectobject_set(fonts_[i].second, wht_));
    dc_.font = static_cast<int>(i);
  }

  void Draw(const TextRun& t) {
    SelectFont(t.font);
    const uint16_t align = align_bits(t.anchor);
    if (dc_.align != align) {
      Add(U_WMRSETTEXTALIGN_set(align));
      dc_.align = align;
    }
    const int mode = t.opaque ? U_OPAQUE : U_TRANSPARENT;
    if (dc_.bk_mode != mode) {
      Add(U_WMRSETBKMODE_set(static_cast<uint16_t>(mode)));
      dc_.bk_mode = mode;
    }
    if (dc_.text_color != t.font.color) {
      Add(U_WMRSETTEXTCOLOR_set(colorref(t.font.color)));
      dc_.text_color = t.font.color;
    }
    uint16_t opts = 0;
    if (t.opaque) opts |= U_ETO_OPAQUE;
    if (t.clipped) opts |= U_ETO_CLIPPED;
    // libUEMF copies strlen(text) bytes: the length given must be exactly that.
    std::string text = t.text;
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    // The cut keeps the length well inside the int16_t of the record.
    if (text.size() > 2000) text.resize(2000);
    Add(U_WMREXTTEXTOUT_set(pt(t.x, t.baseline), static_cast<int16_t>(text.size()), opts, text.c_str(), nullptr,
                            text_rect16(t.box)));
  }
  // White and unfilled rectangles share the two brushes made in Run. Another colour gets a brush
  // of its own, deleted right after use so that its place in the object table is free again and
  // the table does not grow with the number of colours.
  void Draw(const RectOp& r) {
    SelectPen(r.pen);
    if (r.has_fill && r.fill == 0xFFFFFF) {
      SelectBrush(1, white_brush_);
    } else if (r.has_fill) {
      uint32_t h = 0;
      Add(wcreatebrushindirect_set(&h, wht_, U_WLOGBRUSH_set(U_BS_SOLID, colorref(r.fill), 0)));
      Add(wselectobject_set(h, wht_));
      // Marks the tracked brush as unknown. If it still said 0 from an earlier rectangle, the
      // SelectBrush(0, ...) below would write nothing and the coloured brush would be deleted
      // while selected.
      dc_.brush = -1;
      Add(U_WMRRECTANGLE_set(rect16(r.r)));
      SelectBrush(0, null_brush_);
      Add(wdeleteobject_set(&h, wht_));
      return;
    } else {
      SelectBrush(0, null_brush_);
    }
    Add(U_WMRRECTANGLE_set(rect16(r.r)));
  }
  void Draw(const LineOp& l) {
    SelectPen(l.pen);
    Add(U_WMRMOVETO_set(pt(l.x1, l.y1)));
    Add(U_WMRLINETO_set(pt(l.x2, l.y2)));
  }
  void Draw(const ImageOp& im) {
    if (!im.bitmap || im.bitmap->width <= 0 || im.dest.w <= 0 || im.dest.h <= 0) return;
    const std::string& rec = dib_record(im);
    // The final 0 leaves the bytes with the cache; with 1 the library would free memory that the
    // string owns.
    if (!rec.empty()) wmf_append(reinterpret_cast<U_METARECORD*>(const_cast<char*>(rec.data())), wt_, 0);
  }
  // The tracked state is saved together with the player's. If font 0 is selected before the clip
  // and font 1 inside it, RESTOREDC brings back font 0, and dc_ must say so or the next text in
  // font 1 would go without its selection. pens_ and fonts_ are not saved, because created objects
  // outlive a restore.
  void Draw(const ClipBegin& c) {
    Add(U_WMRSAVEDC_set());
    saved_.push_back(dc_);
    Add(U_WMRINTERSECTCLIPRECT_set(rect16(c.r)));
  }
  void Draw(const ClipEnd&) {
    // An end without a beginning is dropped, so that RESTOREDC is not written without its SAVEDC.
    if (saved_.empty()) return;
    // -1 means the most recently saved state.
    Add(U_WMRRESTOREDC_set(-1));
    dc_ = saved_.back();
    saved_.pop_back();
  }

  const Page& page_;
  WMFTRACK* wt_ = nullptr;
  WMFHANDLES* wht_ = nullptr;
  uint32_t null_brush_ = 0, white_brush_ = 0;
  std::map<int, uint32_t> pens_;
  std::vector<std::pair<PageFont, uint32_t>> fonts_;
  DcState dc_;
  std::vector<DcState> saved_;
};

}  // namespace

// The lock is held for the whole page, as both the library and dib_records are shared between
// threads. The result is empty when the library could not start.
std::string write_wmf(const Page& page) {
  std::lock_guard<std::mutex> lock(uemf_mu);
  return Writer(page).Run();
}

// ---------------------------------------------------------------------------
// Reading.

namespace {

// One slot of the reader's object table. None marks a free slot, which insert_object may fill
// again.
struct WObject {
  enum Kind { None, Font, Pen, Brush, Other } kind = None;
  PageFont font;
  int pen_width = 0;
  bool pen_null = false;
  bool brush_solid = false;
  int32_t brush_color = 0;
};

// The part of the device context that SAVEDC copies and RESTOREDC brings back. The object fields
// are indexes into the table, with -1 for nothing selected yet; the table itself is not part of
// the saved state.
struct ReadState {
  int font = -1, pen = -1, brush = -1;
  uint16_t align = 0;
  uint16_t bk_mode = U_OPAQUE;
  int32_t text_color = 0;
  int32_t bk_color = 0xFFFFFF;
  int cx = 0, cy = 0;  // current position
};

// Creation records carry no number: an object takes the lowest free slot, and later records refer
// to it by that slot. With slots 0 to 2 in use and 1 deleted, the next object gets 1 and the one
// after it 3.
int insert_object(std::vector<WObject>& table, WObject o) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].kind == WObject::None) {
      table[i] = std::move(o);
      return static_cast<int>(i);
    }
  table.push_back(std::move(o));
  return static_cast<int>(table.size() - 1);
}

}  // namespace

// Decodes an uncompressed 24-bit or 32-bit picture into a top-down 24-bit bitmap; anything else
// gives null. limit is the number of bytes from dib to the end of its record. Equal pictures share
// one Bitmap while they stay cached, which also lets the writer's cache, keyed by address,
// recognise them.
std::shared_ptr<const Bitmap> WmfReader::Picture(const char* dib, size_t limit) {
  const char* px = nullptr;
  const U_RGBQUAD* ct = nullptr;
  uint32_t num_ct = 0;
  int32_t width = 0, height = 0, colortype = 0, invert = 0;
  if (wget_DIB_params(dib, &px, &ct, &num_ct, &width, &height, &colortype, &invert) != U_BI_RGB) return nullptr;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  if (colortype != 24 && colortype != 32) return nullptr;
  // Rows in a DIB are padded to four bytes: 5 pixels of 24 bits take 15 bytes and are stored in
  // 16.
  const size_t in_stride = ((static_cast<size_t>(width) * static_cast<size_t>(colortype) / 8) + 3) & ~size_t{3};
  // Counts from dib itself, so the header and any colour table before the pixels are included. The
  // dimensions come from the data, so this test must precede the reading of pixels.
  const size_t needed = static_cast<size_t>(px - dib) + in_stride * static_cast<size_t>(height);
  if (needed > limit) return nullptr;
  const std::string_view bytes(dib, needed);
  const size_t hash = std::hash<std::string_view>{}(bytes);
  auto it = pictures_.find(hash);
  // The hash just finds the candidate. Comparing the bytes keeps two pictures with the same hash
  // from being exchanged; the later one replaces the earlier in the map.
  if (it != pictures_.end() && it->second.first == bytes) return it->second.second;
  auto b = std::make_shared<Bitmap>();
  b->width = width;
  b->height = height;
  b->stride = (width * 3 + 3) & ~3;
  b->bgr.assign(static_cast<size_t>(b->stride) * static_cast<size_t>(height), 0);
  const int bpp = colortype / 8;
  for (int y = 0; y < height; ++y) {
    const int src_row = invert ? y : height - 1 - y;  // bottom-up unless inverted
    const auto* s = reinterpret_cast<const uint8_t*>(px) + static_cast<size_t>(src_row) * in_stride;
    uint8_t* d = b->bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(b->stride);
    for (int x = 0; x < width; ++x) {
      // Blue, green and red keep their order; with 32 bits the fourth byte is left out.
      d[3 * x] = s[bpp * x];
      d[3 * x + 1] = s[bpp * x + 1];
      d[3 * x + 2] = s[bpp * x + 2];
    }
  }
  // Clearing drops the cache's hold alone; pages that use these bitmaps keep them through their
  // shared pointers.
  if (pictures_.size() >= 16) pictures_.clear();
  pictures_[hash] = {std::string(bytes), b};
  return b;
}

// The whole file is held in memory until Read returns. The page may outlive it, because text and
// pixels are copied into the ops.
Status WmfReader::ReadFile(const std::string& path, Page* page) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("cannot open " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return Read(ss.str(), page);
}

// Replays the records in order, keeping the state and object table that a player would, and turns
// drawing records into ops. After an error the page may hold the ops read so far, so the status
// must be checked before the page is used.
Status WmfReader::Read(std::string_view bytes, Page* page) {
  page->ops.clear();
  const char* contents = bytes.data();
  const char* blimit = contents + bytes.size();
  U_WMRPLACEABLE placeable{};
  U_WMRHEADER header{};
  const int hsize = bytes.size() >= 18 ? wmfheader_get(contents, blimit, &placeable, &header) : 0;
  if (hsize <= 0) return Status::Error("not a Windows metafile");
  double scale = 1.0;  // logical units to thousandths of an inch
  // With 1440 units to the inch the scale is about 0.694, and a width of 2880 becomes 2000.
  // Without a usable placeable header the scale stays 1 and the page keeps the size it came with.
  if (placeable.Key == 0x9AC6CDD7 && placeable.Inch > 0) {
    scale = 1000.0 / placeable.Inch;
    page->width = static_cast<int>((placeable.Dst.right - placeable.Dst.left) * scale + 0.5);
    page->height = static_cast<int>((placeable.Dst.bottom - placeable.Dst.top) * scale + 0.5);
  }
  // The cast cuts towards zero, so the half is added with the sign of the value: at 1440 units to
  // the inch, 101 gives 70 and -101 gives -70.
  auto sx = [&](int v) { return static_cast<int>(v * scale + (v >= 0 ? 0.5 : -0.5)); };

  std::vector<WObject> objects;
  ReadState st;
  std::vector<ReadState> saved;
  int open_clips = 0;
  bool ended = false;
  const char* p = contents + hsize;
  while (p < blimit) {
    const size_t size = U_WMRRECSAFE_get(p, blimit);
    // A size of 0 must end the reading here, as p would otherwise stay on the same record for
    // good.
    if (size == 0) return Status::Error("corrupt record in the metafile");
    const int type = U_WMRTYPE(p);
    switch (type) {
      case U_WMR_EOF:
        ended = true;
        // Moving to the limit ends the loop; bytes after the end record are ignored.
        p = blimit;
        continue;
      case U_WMR_SETBKMODE: {
        uint16_t m = 0;
        U_WMRSETBKMODE_get(p, &m);
        st.bk_mode = m;
        break;
      }
      case U_WMR_SETBKCOLOR: {
        U_COLORREF c{};
        U_WMRSETBKCOLOR_get(p, &c);
        st.bk_color = bgr_of(c);
        break;
      }
      case U_WMR_SETTEXTCOLOR: {
        U_COLORREF c{};
        U_WMRSETTEXTCOLOR_get(p, &c);
        st.text_color = bgr_of(c);
        break;
      }
      case U_WMR_SETTEXTALIGN: {
        uint16_t m = 0;
        U_WMRSETTEXTALIGN_get(p, &m);
        st.align = m;
        break;
      }
      case U_WMR_CREATEFONTINDIRECT: {
        const char* f = nullptr;
        // The object is inserted even when its record cannot be decoded. Leaving it out would
        // shift the slots of later objects, and selections would hit the wrong ones. Pens and
        // brushes below follow the same rule.
        WObject o;
        o.kind = WObject::Font;
        if (U_WMRCREATEFONTINDIRECT_get(p, &f) > 0 && f != nullptr) {
          int16_t height = 0, weight = 0;
          std::memcpy(&height, f, 2);
          std::memcpy(&weight, f + 8, 2);
          const char* name = f + 18;
          // The name may fill its field without a terminating zero, so the scan stops at 32 bytes
          // or at the end of the record.
          const char* end = p + size;
          size_t n = 0;
          while (name + n < end && name[n] != '\0' && n < 32) ++n;
          o.font.face.assign(name, n);
          o.font.height = sx(height < 0 ? -height : height);
          // A weight of 0 leaves the choice open; 400 is the normal weight.
          o.font.weight = weight > 0 ? weight : 400;
        }
        insert_object(objects, std::move(o));
        break;
      }
      case U_WMR_CREATEPENINDIRECT: {
        U_PEN pen{};
        WObject o;
        o.kind = WObject::Pen;
        if (U_WMRCREATEPENINDIRECT_get(p, &pen) > 0) {
          o.pen_width = sx(pen.Widthw[0]);
          o.pen_null = (pen.Style & 0xF) == 5;  // PS_NULL
        }
        insert_object(objects, std::move(o));
        break;
      }
      case U_WMR_CREATEBRUSHINDIRECT: {
        const char* b = nullptr;
        WObject o;
        o.kind = WObject::Brush;
        if (U_WMRCREATEBRUSHINDIRECT_get(p, &b) > 0 && b != nullptr) {
          U_WLOGBRUSH lb{};
          std::memcpy(&lb, b, sizeof lb);
          o.brush_solid = lb.Style == U_BS_SOLID;
          o.brush_color = bgr_of(lb.Color);
        }
        insert_object(objects, std::move(o));
        break;
      }
      case U_WMR_SELECTOBJECT: {
        uint16_t i = 0;
        U_WMRSELECTOBJECT_get(p, &i);
        // An index past the table, a freed slot or an object of kind Other leaves the selection as
        // it was.
        if (i < objects.size()) {
          switch (objects[i].kind) {
            case WObject::Font: st.font = i; break;
            case WObject::Pen: st.pen = i; break;
            case WObject::Brush: st.brush = i; break;
            default: break;
          }
        }
        break;
      }
      case U_WMR_DELETEOBJECT: {
        uint16_t i = 0;
        U_WMRDELETEOBJECT_get(p, &i);
        // The slot is emptied, not erased, so the indexes of the other objects still hold.
        if (i < objects.size()) objects[i] = WObject{};
        break;
      }
      case U_WMR_SAVEDC:
        saved.push_back(st);
        break;
      case U_WMR_RESTOREDC:
        if (!saved.empty()) {
          st = saved.back();
          saved.pop_back();
        }
        // A restore closes at most one clip, which fits the writer: it opens a clip right after a
        // SAVEDC and ends it with the matching RESTOREDC.
        if (open_clips > 0) {
          page->ops.push_back(ClipEnd{});
          --open_clips;
        }
        break;
      case U_WMR_INTERSECTCLIPRECT: {
        U_RECT16 r{};
        U_WMRINTERSECTCLIPRECT_get(p, &r);
        // The record holds edges and the op a size: at scale 1, left 100 and right 350 become x
        // 100 and width 250.
        page->ops.push_back(ClipBegin{{sx(r.left), sx(r.top), sx(r.right - r.left), sx(r.bottom - r.top)}});
        ++open_clips;
        break;
      }
      case U_WMR_MOVETO: {
        U_POINT16 c{};
        U_WMRMOVETO_get(p, &c);
        // The position is kept already scaled, so LINETO must not scale it again.
        st.cx = sx(c.x);
        st.cy = sx(c.y);
        break;
      }
      case U_WMR_LINETO: {
        U_POINT16 c{};
        U_WMRLINETO_get(p, &c);
        LineOp l;
        l.x1 = st.cx;
        l.y1 = st.cy;
        l.x2 = sx(c.x);
        l.y2 = sx(c.y);
        l.pen = st.pen >= 0 && static_cast<size_t>(st.pen) < objects.size() ? objects[st.pen].pen_width : 0;
        if (!(st.pen >= 0 && objects[st.pen].pen_null)) page->ops.push_back(l);
        // The position moves even when a null pen draws nothing, because the next LINETO starts
        // from here.
        st.cx = l.x2;
        st.cy = l.y2;
        break;
      }
      case U_WMR_RECTANGLE: {
        U_RECT16 r{};
        U_WMRRECTANGLE_get(p, &r);
        RectOp o;
        o.r = {sx(r.left), sx(r.top), sx(r.right - r.left), sx(r.bottom - r.top)};
        const WObject* pen = st.pen >= 0 ? &objects[st.pen] : nullptr;
        const WObject* brush = st.brush >= 0 ? &objects[st.brush] : nullptr;
        o.pen = pen != nullptr && !pen->pen_null ? pen->pen_width : 0;
        // Other brush styles, the null brush among them, leave the rectangle unfilled.
        if (brush != nullptr && brush->brush_solid) {
          o.has_fill = true;
          o.fill = brush->brush_color;
        }
        page->ops.push_back(o);
        break;
      }
      case U_WMR_EXTTEXTOUT:
      case U_WMR_TEXTOUT: {
        U_POINT16 dst{};
        int16_t length = 0;
        uint16_t opts = 0;
        const char* text = nullptr;
        const int16_t* dx = nullptr;
        U_RECT16 r{};
        // TEXTOUT carries neither options nor a rectangle, so opts stays 0 and the box is not set.
        // A record that cannot be decoded is skipped.
        if (type == U_WMR_EXTTEXTOUT) {
          if (U_WMREXTTEXTOUT_get(p, &dst, &length, &opts, &text, &dx, &r) <= 0) break;
        } else if (U_WMRTEXTOUT_get(p, &dst, &length, &text) <= 0) {
          break;
        }
        TextRun t;
        if (st.font >= 0) t.font = objects[st.font].font;
        t.font.color = st.text_color;
        t.x = sx(dst.x);
        t.baseline = sx(dst.y);
        // A reference point on the top or the bottom of the text moves to
        // its baseline.
        if ((st.align & U_TA_BASELINE) != U_TA_BASELINE) {
          const FontFace& face = font_face(t.font.face, t.font.weight);
          // The baseline value includes the bit for bottom, so the full comparison above must come
          // first. With a descent of 0.2 and a height of 100, text placed by its bottom has its
          // baseline 20 higher.
          if (st.align & U_TA_BOTTOM)
            t.baseline -= static_cast<int>(face.descent * t.font.height + 0.5);
          else
            t.baseline += face.ascent_of(t.font.height);
        }
        // The centre value includes the bit for right, so the masked value is compared for
        // equality; testing the right bit alone would also catch centred text.
        const uint16_t h = st.align & U_TA_CENTER;
        t.anchor = h == U_TA_CENTER ? TextAnchor::Centre : h == U_TA_RIGHT ? TextAnchor::Right : TextAnchor::Left;
        t.opaque = (opts & U_ETO_OPAQUE) != 0;
        t.clipped = (opts & U_ETO_CLIPPED) != 0;
        if (t.opaque || t.clipped) t.box = {sx(r.left), sx(r.top), sx(r.right - r.left), sx(r.bottom - r.top)};
        // The length comes from the record, so the text is taken only when it ends within the
        // record; otherwise the run stays empty.
        if (length > 0 && text != nullptr && text + length <= p + size) t.text.assign(text, static_cast<size_t>(length));
        t.text.erase(std::remove(t.text.begin(), t.text.end(), '\0'), t.text.end());
        page->ops.push_back(std::move(t));
        break;
      }
      case U_WMR_STRETCHDIB: {
        U_POINT16 dst{}, cdst{}, src{}, csrc{};
        uint16_t usage = 0;
        uint32_t rop = 0;
        const char* dib = nullptr;
        if (U_WMRSTRETCHDIB_get(p, &dst, &cdst, &src, &csrc, &usage, &rop, &dib) <= 0 || dib == nullptr) break;
        ImageOp im;
        im.dest = {sx(dst.x), sx(dst.y), sx(cdst.x), sx(cdst.y)};
        // The limit is what remains of this record after the start of the picture, so Picture
        // cannot read into the next one.
        im.bitmap = Picture(dib, static_cast<size_t>(p + size - dib));
        if (im.bitmap) page->ops.push_back(std::move(im));
        break;
      }
      case U_WMR_DIBCREATEPATTERNBRUSH:
      case U_WMR_CREATEPALETTE:
      case U_WMR_CREATEPATTERNBRUSH:
      case U_WMR_CREATEREGION: {
        WObject o;
        // These objects are not drawn with, but they occupy a slot like the others and must be
        // counted for later indexes to match.
        o.kind = WObject::Other;
        insert_object(objects, o);
        break;
      }
      default:
        break;  // records this system does not write
    }
    p += size;
  }
  // Running out of bytes without an end record is taken as a truncated file, even when the records
  // before it were all readable.
  if (!ended) return Status::Error("the metafile ends without its end record");
  while (open_clips-- > 0) page->ops.push_back(ClipEnd{});
  return Status::Ok();
}

}  // namespace ech35
