// The page writer as it was first written, over libUEMF's record setters:
// the reference the project's own writer (render/wmf.cc) is checked
// against, record for record.
#include "tests/support/uemf_page_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "page/fonts.h"
#include "page/images.h"

extern "C" {
#include <uwmf.h>
}

namespace ech35::testing {
namespace {

std::mutex uemf_mu;  // libUEMF keeps global state

U_COLORREF colorref(int32_t bgr) {
  return colorref3_set(static_cast<uint8_t>(bgr & 0xFF), static_cast<uint8_t>((bgr >> 8) & 0xFF),
                       static_cast<uint8_t>((bgr >> 16) & 0xFF));
}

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

// The DIB record of a picture, made with libUEMF from the bitmap's DIB
// (its header and colour table, then its pixels).
std::string dib_record(const ImageOp& im) {
  const Bitmap& b = *im.bitmap;
  std::string bytes;
  const std::string dib = encode_dib(b, im.dest);
  uint32_t header = 0, table = 0;
  std::memcpy(&header, dib.data(), 4);
  std::memcpy(&table, dib.data() + 32, 4);
  const size_t pixels_at = header + 4 * static_cast<size_t>(table);
  auto* bmi = reinterpret_cast<U_BITMAPINFO*>(const_cast<char*>(dib.data()));
  char* rec = U_WMRSTRETCHDIB_set(pt(im.dest.x, im.dest.y), pt(im.dest.w, im.dest.h), pt(0, 0), pt(b.width, b.height),
                                  U_DIB_RGB_COLORS, U_SRCCOPY, bmi, static_cast<uint32_t>(dib.size() - pixels_at),
                                  const_cast<char*>(dib.data() + pixels_at));
  if (rec != nullptr) {
    uint32_t words = 0;  // the record's size in 16-bit words
    std::memcpy(&words, rec, 4);
    bytes.assign(rec, 2 * static_cast<size_t>(words));
    std::free(rec);
  }
  return bytes;
}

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

class Writer {
 public:
  explicit Writer(const Page& page) : page_(page) {}

  std::string Write() {
    wmf_htable_create(64, 64, &wht_);
    U_PAIRF* size = U_PAIRF_set(static_cast<float>(page_.width) / 1000.0f, static_cast<float>(page_.height) / 1000.0f);
    if (char* rec = U_WMRHEADER_set(size, 1000)) {  // the placeable header, then the metafile's own
      out_.assign(rec, U_SIZE_WMRPLACEABLE + U_SIZE_WMRHEADER);
      std::free(rec);
    }
    std::free(size);
    if (out_.empty()) return {};
    Add(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC));
    Add(U_WMRSETWINDOWORG_set(pt(0, 0)));
    Add(U_WMRSETWINDOWEXT_set(pt(page_.width, page_.height)));
    Add(U_WMRSETBKCOLOR_set(colorref(0xFFFFFF)));
    // No stock objects in WMF: the null brush and the white brush are our own.
    Add(wcreatebrushindirect_set(&null_brush_, wht_, U_WLOGBRUSH_set(U_BS_NULL, colorref(0), 0)));
    Add(wcreatebrushindirect_set(&white_brush_, wht_, U_WLOGBRUSH_set(U_BS_SOLID, colorref(0xFFFFFF), 0)));
    // The sheet's extent: a rectangle of a null pen and the null brush.
    uint32_t null_pen = 0;
    Add(wcreatepenindirect_set(&null_pen, wht_, U_PEN_set(U_PS_NULL, 0, colorref(0))));
    Add(wselectobject_set(null_pen, wht_));
    SelectBrush(0, null_brush_);
    Add(U_WMRRECTANGLE_set(rect16({0, 0, page_.width, page_.height})));
    for (const auto& op : page_.ops) std::visit([this](const auto& o) { Draw(o); }, op);
    Add(U_WMREOF_set());
    // The header's sizes: the metafile in 16-bit words (without the
    // placeable header), the objects the table ever held, the largest record.
    char* h = out_.data() + U_SIZE_WMRPLACEABLE;
    const uint32_t words = static_cast<uint32_t>((out_.size() - U_SIZE_WMRPLACEABLE) / 2);
    const uint16_t sizew[2] = {static_cast<uint16_t>(words & 0xFFFF), static_cast<uint16_t>(words >> 16)};
    std::memcpy(h + 6, sizew, 4);
    const uint16_t objects = static_cast<uint16_t>(wht_->peak);
    std::memcpy(h + 10, &objects, 2);
    std::memcpy(h + 12, &largest_, 4);
    wmf_htable_free(&wht_);
    return std::move(out_);
  }

 private:
  // Appends a record; owned tells whether it is ours to free.
  void Append(const char* rec, bool owned) {
    uint32_t words = 0;
    std::memcpy(&words, rec, 4);
    out_.append(rec, 2 * static_cast<size_t>(words));
    largest_ = std::max(largest_, words);
    if (owned) std::free(const_cast<char*>(rec));
  }
  void Add(char* rec) {
    if (rec != nullptr) Append(rec, true);
  }

  void SelectBrush(int which, uint32_t handle) {
    if (dc_.brush == which) return;
    Add(wselectobject_set(handle, wht_));
    dc_.brush = which;
  }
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
  const FontFace& SelectFont(const PageFont& f) {
    size_t i = 0;
    while (i < fonts_.size() && !(fonts_[i].first == f)) ++i;
    if (i == fonts_.size()) {
      U_FONT* uf = U_FONT_set(c16(-f.height), 0, 0, 0, c16(f.weight), 0, 0, 0, U_ANSI_CHARSET, U_OUT_DEFAULT_PRECIS,
                              U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY, U_DEFAULT_PITCH | U_FF_DONTCARE,
                              const_cast<char*>(f.face.c_str()));
      uint32_t h = 0;
      Add(wcreatefontindirect_set(&h, wht_, uf));
      std::free(uf);
      fonts_.emplace_back(f, h);
    }
    if (dc_.font != static_cast<int>(i)) {
      Add(wselectobject_set(fonts_[i].second, wht_));
      dc_.font = static_cast<int>(i);
    }
    return font_face(f.face, f.weight);
  }

  void Draw(const TextRun& t) {
    const FontFace& face = SelectFont(t.font);
    const uint16_t align = align_bits(t.anchor);
    if (dc_.align != align) {
      Add(U_WMRSETTEXTALIGN_set(align));
      dc_.align = align;
    }
    if (dc_.bk_mode != U_TRANSPARENT) {
      Add(U_WMRSETBKMODE_set(U_TRANSPARENT));
      dc_.bk_mode = U_TRANSPARENT;
    }
    if (dc_.text_color != t.font.color) {
      Add(U_WMRSETTEXTCOLOR_set(colorref(t.font.color)));
      dc_.text_color = t.font.color;
    }
    // libUEMF copies strlen(text) bytes: the length given must be exactly that.
    std::string text = t.text;
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    if (text.size() > 2000) text.resize(2000);
    // The advances: each character's end, rounded (halves away from zero),
    // less its start, rounded, the advances summed in 65536ths of a
    // thousandth of an inch.
    auto advances = [&](const std::string& s) {
      std::vector<int16_t> dx;
      int64_t at = 0, before = 0;
      for (unsigned char c : s) {
        at += std::llround(face.advance[c] * t.font.height * 65536.0);
        const int64_t end = at >= 0 ? (at + 32768) / 65536 : -((32768 - at) / 65536);
        dx.push_back(c16(static_cast<int>(end - before)));
        before = end;
      }
      return dx;
    };
    // An opaque background: a blank filled and clipped at the box before
    // the text, or a text of no characters when there is no text.
    if (t.opaque && text.empty()) {
      Add(U_WMREXTTEXTOUT_set(pt(t.x, t.baseline), 0, U_ETO_OPAQUE | (t.clipped ? U_ETO_CLIPPED : 0), "", nullptr,
                              text_rect16(t.box)));
      return;
    }
    if (t.opaque) {
      std::vector<int16_t> dx = advances(" ");
      Add(U_WMREXTTEXTOUT_set(pt(t.x, t.baseline), 1, U_ETO_OPAQUE | U_ETO_CLIPPED, " ", dx.data(),
                              text_rect16(t.box)));
    }
    if (text.empty()) return;  // nothing to draw
    std::vector<int16_t> dx = advances(text);
    Add(U_WMREXTTEXTOUT_set(pt(t.x, t.baseline), static_cast<int16_t>(text.size()), t.clipped ? U_ETO_CLIPPED : 0,
                            text.c_str(), dx.data(), text_rect16(t.box)));
  }
  void Draw(const RectOp& r) {
    SelectPen(r.pen);
    if (r.has_fill && r.fill == 0xFFFFFF) {
      SelectBrush(1, white_brush_);
    } else if (r.has_fill) {
      uint32_t h = 0;
      Add(wcreatebrushindirect_set(&h, wht_, U_WLOGBRUSH_set(U_BS_SOLID, colorref(r.fill), 0)));
      Add(wselectobject_set(h, wht_));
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
    const std::string rec = dib_record(im);
    if (!rec.empty()) Append(rec.data(), false);
  }
  void Draw(const ClipBegin& c) {
    Add(U_WMRSAVEDC_set());
    saved_.push_back(dc_);
    Add(U_WMRINTERSECTCLIPRECT_set(rect16(c.r)));
  }
  void Draw(const ClipEnd&) {
    if (saved_.empty()) return;
    Add(U_WMRRESTOREDC_set(-1));
    dc_ = saved_.back();
    saved_.pop_back();
  }

  const Page& page_;
  std::string out_;
  uint32_t largest_ = 0;  // in 16-bit words
  WMFHANDLES* wht_ = nullptr;
  uint32_t null_brush_ = 0, white_brush_ = 0;
  std::map<int, uint32_t> pens_;
  std::vector<std::pair<PageFont, uint32_t>> fonts_;
  DcState dc_;
  std::vector<DcState> saved_;
};

}  // namespace

std::string write_wmf_with_uemf(const Page& page) {
  std::lock_guard<std::mutex> lock(uemf_mu);
  return Writer(page).Write();
}

}  // namespace ech35::testing
