// A PDF writer of its own for the page model: content streams written as the
// pages come, pictures stored once, and at the end one TrueType subset per
// face used (the glyphs the document shows, with the components of composite
// glyphs; glyph numbers kept), as simple fonts in WinAnsiEncoding, which is
// Windows-1252: the pages' texts go into the PDF byte for byte.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <fmt/compile.h>
#include <fmt/format.h>
#include <libdeflate.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "base/i18n.h"
#include "platform/file_system.h"
#include "platform/fonts.h"
#include "platform/page_output.h"

namespace ech35 {
namespace {

// Compression for /FlateDecode (the zlib format), with libdeflate: several
// times faster than zlib at a smaller size, which matters for the content
// stream of every page.
class Deflater {
 public:
  // Level 1 is libdeflate's fastest. The allocation may return null; Deflate tests for that on
  // each call, so a writer without a compressor still produces a document, with its streams stored
  // plain.
  Deflater() : c_(libdeflate_alloc_compressor(1)) {}
  ~Deflater() {
    if (c_ != nullptr) libdeflate_free_compressor(c_);
  }
  // A copy would hold the same compressor and free it a second time.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // The bytes compressed into out; false when compression fails, and the
  // stream is then written as it is.
  bool Deflate(std::string_view in, std::string& out) {
    // On this return out keeps whatever it held before, so a caller must not use it after false.
    // AddPage turns to content_ instead, and the other callers clear their buffer.
    if (c_ == nullptr) return false;
    // The bound is the largest size the zlib format can need for this input. A result of 0 from
    // the compressor means that the output did not fit; out is then left empty.
    out.resize(libdeflate_zlib_compress_bound(c_, in.size()));
    const size_t n = libdeflate_zlib_compress(c_, in.data(), in.size(), out.data(), out.size());
    out.resize(n);
    return n != 0;
  }

 private:
  libdeflate_compressor* c_;
};

// TrueType files store their numbers with the high byte first, whatever the machine. These readers
// check no length: the caller must know that 2 or 4 bytes are there.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
// Takes 32 bits so that sums can be passed without a cast, but writes the low 16 only.
void put16(std::string& s, uint32_t v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xFFFF);
}

// The tables of a TrueType file.
struct Sfnt {
  std::map<std::string, std::string> tables;
  // Fills tables from the face numbered index. After false the map may hold some of the tables, so
  // subset_font, which uses at() for the required ones, may be called after true only.
  bool Load(const std::string& file, int index) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return false;
    std::string data;
    char buf[65536];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) data.append(buf, n);
    std::fclose(f);
    const auto* d = reinterpret_cast<const uint8_t*>(data.data());
    size_t base = 0;
    // A collection starts with "ttcf", a version, the number of faces at byte 8 and one 32-bit
    // offset per face from byte 12. Face 2 has its offset at byte 20, which needs 24 bytes of
    // file: 16 + 4 * 2. In a plain font file base stays 0 and index is ignored.
    if (data.size() >= 12 && std::memcmp(d, "ttcf", 4) == 0) {
      if (index < 0 || static_cast<uint32_t>(index) >= be32(d + 8) || data.size() < 16 + 4 * static_cast<size_t>(index))
        return false;
      base = be32(d + 12 + 4 * index);
    }
    if (data.size() < base + 12) return false;
    const uint16_t n = be16(d + base + 4);
    for (uint16_t i = 0; i < n; ++i) {
      // The table records follow the 12 bytes of the header, 16 bytes each: tag, checksum, offset,
      // length. Offsets count from the start of the file even inside a collection, so base is not
      // added to off.
      const size_t rec = base + 12 + 16 * static_cast<size_t>(i);
      if (rec + 16 > data.size()) return false;
      const std::string tag(reinterpret_cast<const char*>(d + rec), 4);
      const uint32_t off = be32(d + rec + 8), len = be32(d + rec + 12);
      if (static_cast<size_t>(off) + len > data.size()) return false;
      tables[tag] = data.substr(off, len);
    }
    // The tables a subset is built from. "cvt ", "fpgm" and "prep" may be absent: subset_font
    // leaves them out then.
    return tables.count("glyf") && tables.count("loca") && tables.count("head") && tables.count("maxp") &&
           tables.count("hhea") && tables.count("hmtx") && tables.count("cmap");
  }
};

// A TrueType subset: every glyph not in keep (nor a component of one) left
// empty, the numbering unchanged.
std::string subset_font(const Sfnt& font, std::set<uint32_t> keep) {
  const auto& head = font.tables.at("head");
  const auto& loca = font.tables.at("loca");
  const auto& glyf = font.tables.at("glyf");
  const auto* h = reinterpret_cast<const uint8_t*>(head.data());
  const auto* l = reinterpret_cast<const uint8_t*>(loca.data());
  const auto* g = reinterpret_cast<const uint8_t*>(glyf.data());
  // The 16 bits at byte 50 of head tell the form of loca: 1 for 32-bit offsets, 0 for 16-bit ones
  // that hold half the offset.
  const bool long_loca = head.size() >= 54 && be16(h + 50) == 1;
  const uint32_t glyphs = be16(reinterpret_cast<const uint8_t*>(font.tables.at("maxp").data()) + 4);
  // Where glyph i starts in glyf; it ends where glyph i + 1 starts. An entry beyond the table
  // gives 0, which makes the end lie at or before the start, and the glyph counts as empty.
  auto offset = [&](uint32_t i) -> uint32_t {
    if (long_loca) return 4 * (i + 1) <= loca.size() ? be32(l + 4 * i) : 0;
    return 2 * (i + 1) <= loca.size() ? 2u * be16(l + 2 * i) : 0;
  };
  // Glyph 0 is what a font shows for a missing character; TrueType expects it to be there.
  keep.insert(0);
  // The components of composite glyphs.
  std::vector<uint32_t> todo(keep.begin(), keep.end());
  while (!todo.empty()) {
    const uint32_t gi = todo.back();
    todo.pop_back();
    if (gi >= glyphs) continue;
    const uint32_t a = offset(gi), b = offset(gi + 1);
    // A glyph begins with a 10-byte header: the number of contours and the bounding box. One with
    // nothing after it, or reaching past the table, has no components to follow.
    if (b <= a + 10 || b > glyf.size()) continue;
    // A negative number of contours marks a composite glyph.
    if (static_cast<int16_t>(be16(g + a)) >= 0) continue;
    uint32_t p = a + 10;
    for (;;) {
      if (p + 4 > b) break;
      const uint16_t flags = be16(g + p), comp = be16(g + p + 2);
      // A component is queued when it is new to keep, so its own components are followed too, and
      // glyphs that refer to each other in a circle cannot keep the loop going.
      if (keep.insert(comp).second) todo.push_back(comp);
      // After flags and glyph number come two arguments, 4 bytes together when bit 0x1 is set and
      // 2 otherwise, then a scale of 2, 4 or 8 bytes or none. Flags 0x29 thus make a record of 4 +
      // 4 + 2 = 10 bytes, and bit 0x20 says that another follows.
      p += 4 + ((flags & 0x1) ? 4 : 2);
      if (flags & 0x8) p += 2;
      else if (flags & 0x40) p += 4;
      else if (flags & 0x80) p += 8;
      if (!(flags & 0x20)) break;
    }
  }
  std::string new_glyf, new_loca;
  for (uint32_t i = 0; i < glyphs; ++i) {
    // The offset is written for dropped glyphs too, so equal neighbours mean an empty glyph. With
    // glyph 0 of 50 bytes, padded to 52, glyph 1 dropped and glyph 2 kept, loca begins 0, 52, 52.
    put32(new_loca, static_cast<uint32_t>(new_glyf.size()));
    if (keep.count(i)) {
      const uint32_t a = offset(i), b = offset(i + 1);
      if (b > a && b <= glyf.size()) new_glyf.append(glyf, a, b - a);
      while (new_glyf.size() % 4) new_glyf += '\0';
    }
  }
  // loca has one entry more than there are glyphs: the end of the last one.
  put32(new_loca, static_cast<uint32_t>(new_glyf.size()));
  std::map<std::string, std::string> out;
  for (const char* t : {"cmap", "cvt ", "fpgm", "hhea", "hmtx", "maxp", "prep", "head"}) {
    auto it = font.tables.find(t);
    if (it != font.tables.end()) out[t] = it->second;
  }
  out["glyf"] = new_glyf;
  out["loca"] = new_loca;
  std::string& nh = out["head"];
  if (nh.size() >= 54) {
    std::memset(nh.data() + 8, 0, 4);  // checkSumAdjustment
    // The new loca was written with put32, whatever form the font had, so head must announce
    // 32-bit offsets.
    nh[50] = 0;
    nh[51] = 1;  // long offsets
  }
  // The file: offset table, table records, tables.
  const uint16_t n = static_cast<uint16_t>(out.size());
  // The header wants the largest power of two not above the number of tables, as help for a binary
  // search. For 10 tables: pow2 8, log2 3, and the three fields are 128, 3 and 160 - 128 = 32.
  uint16_t pow2 = 1, log2 = 0;
  while (pow2 * 2 <= n) {
    pow2 = static_cast<uint16_t>(pow2 * 2);
    ++log2;
  }
  std::string file;
  put32(file, 0x00010000);
  put16(file, n);
  put16(file, pow2 * 16u);
  put16(file, log2);
  put16(file, n * 16u - pow2 * 16u);
  // Where the first table starts, after the header and the records: 172 for 10 tables. This is a
  // multiple of 4 and body grows by padded tables, so each table starts on a multiple of 4.
  uint32_t off = 12 + 16u * n;
  std::string body;
  // The map goes through the tags in ascending order, as the format asks of the table records.
  for (const auto& [tag, data] : out) {
    std::string padded = data;
    while (padded.size() % 4) padded += '\0';
    // A table's checksum is the sum of its 32-bit words, wrapping at 32 bits, with the padding
    // counted as zeros. The length in the record is the one without padding.
    uint32_t sum = 0;
    for (size_t i = 0; i < padded.size(); i += 4) sum += be32(reinterpret_cast<const uint8_t*>(padded.data()) + i);
    file += tag;
    put32(file, sum);
    put32(file, off + static_cast<uint32_t>(body.size()));
    put32(file, static_cast<uint32_t>(data.size()));
    body += padded;
  }
  return file + body;
}

// Draws each page into content_ and writes it out at once, while fonts and pictures are collected
// over the whole document. Pages refer to the shared resources and the page tree by fixed object
// numbers, which Finish fills in last. Call AddPage for each page in order, then Finish once.
class PdfWriter final : public PageOutput {
 public:
  PdfWriter(std::string path, FileSystem& fs) : path_(std::move(path)), out_(fs, path_) {}

  Status AddPage(const Page& page) override {
    if (!started_) {
      if (Status st = Start(); !st.ok()) return st;
    }
    // content_ and packed_ are members so that their memory is used again from page to page.
    content_.clear();
    // Page units are thousandths of an inch and a PDF point is 1/72 inch, hence 72 / 1000. A page
    // 11000 high becomes 792 points.
    const double h = page.height * 0.072;
    // Thousandths of an inch, y downwards.
    fmt::format_to(std::back_inserter(content_), FMT_COMPILE("0.072 0 0 -0.072 0 {:.6g} cm 0 j 2 J 0 g 0 G\n"), h);
    // The defaults of State match what a new page starts with: black, no open text object, no path
    // waiting. The line width of -1 equals no real pen, so the first stroke writes its width.
    state_ = {};
    for (const auto& op : page.ops) std::visit([this](const auto& o) { Draw(o); }, op);
    // Closes what the last operation left open. A text object and a waiting path are not open
    // together, since beginning either ends the other.
    EndText();
    EndStroke();
    // Object numbers are taken now, after the drawing, because a picture met on the page has
    // written its own object in the meantime.
    const int contents = NewObject();
    if (deflater_.Deflate(content_, packed_)) {
      Write(fmt::format(FMT_COMPILE("<< /Length {} /Filter /FlateDecode >>\nstream\n"), packed_.size()));
      Write(packed_);
    } else {
      Write(fmt::format(FMT_COMPILE("<< /Length {} >>\nstream\n"), content_.size()));
      Write(content_);
    }
    Write("\nendstream\nendobj\n");
    const int page_obj = NewObject();
    Write(fmt::format(FMT_COMPILE("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {:.6g} {:.6g}] /Contents {} 0 R /Resources 3 0 R >>\nendobj\n"),
                      page.width * 0.072, h, contents));
    pages_.push_back(page_obj);
    return out_.status();
  }

  Status Finish() override {
    if (!started_) return Status::Error(trf("no page to write into {}", path_));
    // Fonts.
    std::vector<int> font_objs;
    // Fonts have to wait until here: which characters a subset needs is known after the last page.
    // Their order is that of fonts_, so /F0, /F1 and so on mean what the pages' content took them
    // to mean.
    for (auto& uf : fonts_) font_objs.push_back(WriteFont(uf));
    // Resources, pages, catalogue.
    std::string res = "<< /Font <<";
    for (size_t i = 0; i < font_objs.size(); ++i) res += fmt::format(FMT_COMPILE(" /F{} {} 0 R"), i, font_objs[i]);
    res += " >> /XObject <<";
    // In the order the pictures came (the map's order is that of addresses,
    // which would make two runs' files differ).
    std::vector<const UsedImage*> pictures(static_cast<size_t>(pictures_));
    // Bitmaps with equal pixels share one index and one object, so it does not matter which of
    // them fills the slot.
    for (const auto& [b, im] : images_) pictures[static_cast<size_t>(im.index)] = &im;
    for (const UsedImage* im : pictures) res += fmt::format(FMT_COMPILE(" /Im{} {} 0 R"), im->index, im->object);
    res += " >> >>";
    Fixed(3, res);
    std::string kids;
    for (int p : pages_) kids += fmt::format(FMT_COMPILE("{} 0 R "), p);
    Fixed(2, fmt::format(FMT_COMPILE("<< /Type /Pages /Kids [ {}] /Count {} >>"), kids, pages_.size()));
    Fixed(1, "<< /Type /Catalog /Pages 2 0 R >>");
    const long xref = offset_;
    // Entry 0 is the head of the list of free objects, as the format demands. Each entry must be
    // exactly 20 bytes, which is why there is a space before the line end.
    std::string x = fmt::format(FMT_COMPILE("xref\n0 {}\n0000000000 65535 f \n"), offsets_.size());
    for (size_t i = 1; i < offsets_.size(); ++i) x += fmt::format(FMT_COMPILE("{:010d} 00000 n \n"), offsets_[i]);
    x += fmt::format(FMT_COMPILE("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n"), offsets_.size(), xref);
    Write(x);
    return out_.Commit();
  }

 private:
  struct UsedFont {
    const FontFace* face;
    std::bitset<256> chars;
  };
  // Holding the bitmap keeps its address from being given to another one while images_ uses that
  // address as the key.
  struct UsedImage {
    int index;
    int object;
    std::shared_ptr<const Bitmap> keep;
  };
  // What the content stream has set so far, so that font, colour and line width are written when
  // they change. Whatever writes such an operator, or a Q, must bring this up to date.
  struct State {
    bool in_text = false;
    int font = -1;
    int height = 0;
    int32_t color = 0;
    double stroke = 0;  // width of the path waiting to be stroked; 0 none
    double line_width = -1;
  };

  Status Start() {
    if (Status st = out_.Open(); !st.ok()) return st;
    started_ = true;
    offsets_.assign(4, 0);  // 1 catalogue, 2 pages, 3 resources: written at the end
    // The four bytes above 127 in the comment line tell programs that the file is binary.
    Write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    return out_.status();
  }
  void Write(std::string_view s) {
    out_.Append(s);  // a failure sticks in out_.status()
    // offset_ is the position in the file that the cross-reference table is made from, so all
    // output has to pass through here.
    offset_ += static_cast<long>(s.size());
  }
  int NewObject() {
    // The object's number is its index in offsets_. Start has filled 0 to 3, so the first object
    // made here is number 4. The caller writes the body and the closing endobj, and must finish it
    // before starting another.
    offsets_.push_back(offset_);
    const int n = static_cast<int>(offsets_.size() - 1);
    Write(fmt::format(FMT_COMPILE("{} 0 obj\n"), n));
    return n;
  }
  // Writes one of the reserved objects 1 to 3, whose offset was a placeholder until now.
  void Fixed(int n, const std::string& body) {
    offsets_[static_cast<size_t>(n)] = offset_;
    Write(fmt::format(FMT_COMPILE("{} 0 obj\n{}\nendobj\n"), n, body));
  }

  void EndText() {
    if (!state_.in_text) return;
    content_ += "ET\n";
    state_.in_text = false;
  }
  void EndStroke() {
    if (state_.stroke == 0) return;
    content_ += "S\n";
    state_.stroke = 0;
  }
  // The lowest byte of c is red, then green, then blue: 0x0000FF gives "1 0 0".
  void Colour(int32_t c, bool fill) {
    fmt::format_to(std::back_inserter(content_), FMT_COMPILE("{:.3g} {:.3g} {:.3g} {}\n"), (c & 0xFF) / 255.0,
                   ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, fill ? "rg" : "RG");
  }
  void FillWhite(const PageRect& r) {
    EndText();
    EndStroke();
    // Black is set again right after the fill, and the remembered colour with it, so the next text
    // run writes a colour unless it is black.
    fmt::format_to(std::back_inserter(content_), FMT_COMPILE("1 g {} {} {} {} re f 0 g\n"), r.x, r.y, r.w, r.h);
    state_.color = 0;
  }

  // Faces are told apart by address, and the pointer is used again in Finish, so a face must live
  // that long. Entries are appended and not moved, since the content already written names them by
  // index.
  int FontIndex(const FontFace& f) {
    for (size_t i = 0; i < fonts_.size(); ++i)
      if (fonts_[i].face == &f) return static_cast<int>(i);
    fonts_.push_back({&f, {}});
    return static_cast<int>(fonts_.size() - 1);
  }

  void Draw(const TextRun& t) {
    // Comes before the test for empty text: an opaque run without text still blanks its box.
    if (t.opaque && t.box.w > 0 && t.box.h > 0) FillWhite(t.box);
    if (t.text.empty() || t.font.height <= 0) return;
    const FontFace& f = font_face(t.font.face, t.font.weight);
    if (f.ft == nullptr) return;
    const TextPlacement placed = place_text(t, f);
    const double x = placed.x;
    const bool clip = placed.needs_clip;
    EndStroke();
    const int32_t colour_before = state_.color;
    if (clip) {
      // q and Q are not allowed inside a text object, so the run gets one of its own between them.
      EndText();
      fmt::format_to(std::back_inserter(content_), FMT_COMPILE("q {} {} {} {} re W n\n"), t.box.x, t.box.y, t.box.w, t.box.h);
    }
    const int fi = FontIndex(f);
    for (unsigned char c : t.text) fonts_[static_cast<size_t>(fi)].chars.set(c);
    if (!state_.in_text) {
      content_ += "BT\n";
      state_.in_text = true;
      // Forces a Tf in each new text object. The font set inside a clipped run is gone after its
      // Q, so the one remembered here could be wrong.
      state_.font = -1;
    }
    if (state_.font != fi || state_.height != t.font.height) {
      fmt::format_to(std::back_inserter(content_), FMT_COMPILE("/F{} {} Tf\n"), fi, t.font.height);
      state_.font = fi;
      state_.height = t.font.height;
    }
    if (state_.color != t.font.color) {
      Colour(t.font.color, true);
      state_.color = t.font.color;
    }
    // The page's matrix turns y downwards, which would put the letters upside down; the -1 turns
    // them back. Tm sets the position outright, so no run depends on where the one before it
    // ended.
    fmt::format_to(std::back_inserter(content_), FMT_COMPILE("1 0 0 -1 {:.1f} {} Tm ("), x, t.baseline);
    for (char c : t.text) {
      // Parentheses and backslashes have a meaning inside a PDF string. A bare carriage return
      // would be read as a line feed, so it is written as an escape; other bytes go in as they
      // are.
      if (c == '(' || c == ')' || c == '\\') content_ += '\\';
      if (c == '\r') {
        content_ += "\\r";
        continue;
      }
      content_ += c;
    }
    content_ += ") Tj\n";
    if (clip) {
      EndText();
      content_ += "Q\n";
      state_.color = colour_before;  // Q restores the colour of before q
    }
  }
  // Gathers lines and frames of one width into a single path, stroked when something else comes.
  // Three lines of pen 10 in a row give one "10 w", three segments and one "S". The width cannot
  // be changed while a path is being built, so a waiting one is stroked first.
  void Stroke(double width) {
    EndText();
    if (state_.stroke != 0 && state_.stroke != width) EndStroke();
    if (state_.line_width != width) {
      EndStroke();
      fmt::format_to(std::back_inserter(content_), FMT_COMPILE("{} w\n"), width);
      state_.line_width = width;
    }
    state_.stroke = width;
  }
  void Draw(const RectOp& r) {
    if (r.has_fill) {
      EndText();
      EndStroke();
      Colour(r.fill, true);
      fmt::format_to(std::back_inserter(content_), FMT_COMPILE("{} {} {} {} re f 0 g\n"), r.r.x, r.r.y, r.r.w, r.r.h);
      state_.color = 0;
    }
    // The frame is added after the fill, since Colour may not come in the middle of a path. A pen
    // of 0 or less is drawn 5 wide.
    Stroke(r.pen > 0 ? r.pen : 5);
    fmt::format_to(std::back_inserter(content_), FMT_COMPILE("{} {} {} {} re\n"), r.r.x, r.r.y, r.r.w, r.r.h);
  }
  void Draw(const LineOp& l) {
    Stroke(l.pen > 0 ? l.pen : 5);
    fmt::format_to(std::back_inserter(content_), FMT_COMPILE("{} {} m {} {} l\n"), l.x1, l.y1, l.x2, l.y2);
  }
  void Draw(const ImageOp& im) {
    if (!im.bitmap || im.bitmap->width <= 0 || im.bitmap->height <= 0) return;
    EndText();
    EndStroke();
    auto it = images_.find(im.bitmap.get());
    if (it == images_.end()) {
      // The same pixels by another bitmap (a page read back from its file
      // after pages drawn from memory) are the same picture.
      for (const auto& [other, used] : images_)
        if (*used.keep == *im.bitmap) {
          it = images_.emplace(im.bitmap.get(), UsedImage{used.index, used.object, im.bitmap}).first;
          break;
        }
    }
    if (it == images_.end()) {
      const Bitmap& b = *im.bitmap;
      std::string rgb;
      rgb.reserve(static_cast<size_t>(b.width) * static_cast<size_t>(b.height) * 3);
      for (int y = 0; y < b.height; ++y) {
        // Rows are stride bytes apart, which may be more than 3 * width; the bytes between are
        // skipped. Pixels are stored blue first, and DeviceRGB wants red first.
        const uint8_t* row = b.bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(b.stride);
        for (int x = 0; x < b.width; ++x) {
          rgb += static_cast<char>(row[3 * x + 2]);
          rgb += static_cast<char>(row[3 * x + 1]);
          rgb += static_cast<char>(row[3 * x]);
        }
      }
      // Between two pages: the object goes into the file before the page's content.
      // A picture is written once per document, so it is worth compressing.
      std::string packed;
      if (!deflater_.Deflate(rgb, packed)) packed.clear();
      const int obj = NewObject();
      Write(fmt::format(FMT_COMPILE("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
                        "/BitsPerComponent 8 /Interpolate true{} /Length {} >>\nstream\n"),
                        b.width, b.height, packed.empty() ? "" : " /Filter /FlateDecode",
                        packed.empty() ? rgb.size() : packed.size()));
      Write(packed.empty() ? rgb : packed);
      Write("\nendstream\nendobj\n");
      it = images_.emplace(im.bitmap.get(), UsedImage{pictures_++, obj, im.bitmap}).first;
    }
    // A PDF picture fills the unit square with its top at y = 1. For a box at 100, 200 of 300 by
    // 50 the matrix is "300 0 0 -50 100 250", which puts the top at 250 - 50 = 200.
    fmt::format_to(std::back_inserter(content_), FMT_COMPILE("q {} 0 0 {} {} {} cm /Im{} Do Q\n"), im.dest.w, -im.dest.h, im.dest.x,
                   im.dest.y + im.dest.h, it->second.index);
  }
  void Draw(const ClipBegin& c) {
    EndText();
    EndStroke();
    fmt::format_to(std::back_inserter(content_), FMT_COMPILE("q {} {} {} {} re W n\n"), c.r.x, c.r.y, c.r.w, c.r.h);
    // Saved after the text object and the path are closed, so the state taken back at ClipEnd has
    // neither open, just as the PDF's own state after Q.
    saved_.push_back(state_);
  }
  void Draw(const ClipEnd&) {
    EndText();
    EndStroke();
    // An end without a beginning writes nothing: a Q without its q would make the content invalid.
    if (saved_.empty()) return;
    content_ += "Q\n";
    state_ = saved_.back();
    saved_.pop_back();
  }

  int WriteFont(const UsedFont& uf) {
    const FontFace& f = *uf.face;
    std::set<uint32_t> glyphs;
    // Characters the face has no glyph for have number 0 here and are passed over; subset_font
    // keeps glyph 0 in any case.
    for (int c = 0; c < 256; ++c)
      if (uf.chars.test(static_cast<size_t>(c)) && f.glyph[static_cast<size_t>(c)] != 0) glyphs.insert(f.glyph[static_cast<size_t>(c)]);
    Sfnt sfnt;
    std::string file;
    // If the font file cannot be read as TrueType, file stays empty and the descriptor gets no
    // FontFile2: the font is then named but not embedded, and the viewer picks a substitute.
    if (sfnt.Load(f.file, f.index)) file = subset_font(sfnt, glyphs);
    std::string ps = FT_Get_Postscript_Name(f.ft) ? FT_Get_Postscript_Name(f.ft) : f.family;
    // A space would end the name in the PDF.
    ps.erase(std::remove(ps.begin(), ps.end(), ' '), ps.end());
    // The subset's tag: six capitals from the face and its glyphs.
    uint64_t hsh = std::hash<std::string>{}(ps);
    for (uint32_t g : glyphs) hsh = hsh * 1099511628211ull + g;
    std::string tag;
    for (int i = 0; i < 6; ++i, hsh /= 26) tag += static_cast<char>('A' + hsh % 26);
    const std::string name = tag + "+" + ps;
    int file_obj = 0;
    if (!file.empty()) {
      file_obj = NewObject();
      std::string packed;
      if (!deflater_.Deflate(file, packed)) packed.clear();
      // Length1 is the size of the font before compression, Length the size of the stream as
      // stored.
      Write(fmt::format(FMT_COMPILE("<< /Length {} /Length1 {}{} >>\nstream\n"), packed.empty() ? file.size() : packed.size(),
                        file.size(), packed.empty() ? "" : " /Filter /FlateDecode"));
      Write(packed.empty() ? file : packed);
      Write("\nendstream\nendobj\n");
    }
    const FT_Face ft = f.ft;
    // PDF gives font measures in thousandths of the em. In a face of 2048 units per em, -1000
    // becomes -488.
    const double k = 1000.0 / (ft->units_per_EM > 0 ? ft->units_per_EM : 1000);
    const int desc = NewObject();
    std::string d = fmt::format(FMT_COMPILE(
        "<< /Type /FontDescriptor /FontName /{} /Flags 32 /FontBBox [{} {} {} {}] /ItalicAngle 0 /Ascent {} "
        "/Descent {} /CapHeight {} /StemV {}"),
        name, std::lround(ft->bbox.xMin * k), std::lround(ft->bbox.yMin * k), std::lround(ft->bbox.xMax * k),
        std::lround(ft->bbox.yMax * k), std::lround(f.ascent * 1000), -std::lround(f.descent * 1000),
        std::lround(f.ascent * 700), (ft->style_flags & FT_STYLE_FLAG_BOLD) ? 140 : 80);
    if (file_obj != 0) d += fmt::format(FMT_COMPILE(" /FontFile2 {} 0 R"), file_obj);
    Write(d + " >>\nendobj\n");
    const int font = NewObject();
    std::string widths;
    // One width for each code from FirstChar to LastChar, 224 in all, whether the document uses
    // the character or not.
    for (int c = 32; c < 256; ++c) widths += fmt::format(FMT_COMPILE("{} "), std::lround(f.advance[static_cast<size_t>(c)] * 1000));
    Write(fmt::format(FMT_COMPILE("<< /Type /Font /Subtype /TrueType /BaseFont /{} /FirstChar 32 /LastChar 255 /Widths [{}] "
                      "/Encoding /WinAnsiEncoding /FontDescriptor {} 0 R >>\nendobj\n"),
                      name, widths, desc));
    return font;
  }

  // Must stay before out_: members are built in the order they are declared, and out_ is given
  // path_.
  std::string path_;
  AtomicFile out_;  // the file appears whole at Finish, or not at all
  bool started_ = false;
  long offset_ = 0;
  std::vector<long> offsets_;
  std::vector<int> pages_;
  std::string content_;
  std::string packed_;  // the page's content stream compressed
  Deflater deflater_;
  State state_;
  std::vector<State> saved_;
  std::vector<UsedFont> fonts_;
  std::map<const Bitmap*, UsedImage> images_;  // several bitmaps may share a picture
  int pictures_ = 0;
};

}  // namespace

// The writer opens its output at the first AddPage, so a failure to open is reported there and not
// here.
std::unique_ptr<PageOutput> make_pdf_writer(const std::string& path, FileSystem& fs) {
  return std::make_unique<PdfWriter>(path, fs);
}

}  // namespace ech35
