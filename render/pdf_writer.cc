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
#include <pthread.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/cp1252.h"
#include "base/i18n.h"
#include "platform/file_system.h"
#include "platform/head_start.h"
#include "platform/worker.h"
#include "page/fonts.h"
#include "page/images.h"
#include "render/page_output.h"
#include "render/pdf_objects.h"
#include "render/pdf_syntax.h"
#include "render/pdf_writer_deflate.h"
#include "render/srgb_profile.h"

namespace ech35 {
namespace {

// Compression for /FlateDecode (the zlib format), with libdeflate: several
// times faster than zlib at a smaller size, which matters for the content
// stream of every page.
class Deflater {
 public:
  Deflater() : c_(libdeflate_alloc_compressor(1)) {}
  ~Deflater() {
    if (c_ != nullptr) libdeflate_free_compressor(c_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  Deflater(Deflater&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
  // The bytes compressed into out; false when compression fails, and the
  // stream is then written as it is.
  // The most bytes n bytes compress to.
  size_t Bound(size_t n) const { return c_ != nullptr ? libdeflate_zlib_compress_bound(c_, n) : 0; }
  bool Deflate(std::string_view in, std::string& out) {
    if (c_ == nullptr) return false;
    out.resize(libdeflate_zlib_compress_bound(c_, in.size()));
    const size_t n = libdeflate_zlib_compress(c_, in.data(), in.size(), out.data(), out.size());
    out.resize(n);
    return n != 0;
  }

 private:
  libdeflate_compressor* c_;
};

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void put16(std::string& s, uint32_t v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xFFFF);
}

// The tables of a TrueType file that a subset takes, read from the file;
// of the glyphs' table only the glyphs asked for are read (GlyphBytes), as
// at the end of a long run a whole face would be the largest thing the
// process holds.
class Sfnt {
 public:
  Sfnt() = default;
  ~Sfnt() {
    if (fd_ >= 0) ::close(fd_);
  }
  Sfnt(const Sfnt&) = delete;
  Sfnt& operator=(const Sfnt&) = delete;

  std::map<std::string, std::string> tables;  // those a subset copies, and head, loca, maxp
  uint32_t glyf_size = 0;

  bool Load(const std::string& file, int index) {
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    size_ = static_cast<uint64_t>(st.st_size);
    std::string head;
    if (!Read(0, std::min<uint64_t>(size_, 16), head)) return false;
    const auto* d = reinterpret_cast<const uint8_t*>(head.data());
    uint64_t base = 0;
    if (head.size() >= 12 && std::memcmp(d, "ttcf", 4) == 0) {
      if (index < 0 || static_cast<uint32_t>(index) >= be32(d + 8) || size_ < 16 + 4 * static_cast<uint64_t>(index))
        return false;
      std::string at;
      if (!Read(12 + 4 * static_cast<uint64_t>(index), 4, at) || at.size() < 4) return false;
      base = be32(reinterpret_cast<const uint8_t*>(at.data()));
    }
    if (size_ < base + 12) return false;
    std::string offsets;
    if (!Read(base, 12, offsets)) return false;
    const uint16_t n = be16(reinterpret_cast<const uint8_t*>(offsets.data()) + 4);
    std::string records;
    if (!Read(base + 12, std::min<uint64_t>(16 * static_cast<uint64_t>(n), size_ - base - 12), records)) return false;
    std::map<std::string, std::pair<uint32_t, uint32_t>> directory;
    for (uint16_t i = 0; i < n; ++i) {
      const size_t rec = 16 * static_cast<size_t>(i);
      if (rec + 16 > records.size()) return false;
      const auto* r = reinterpret_cast<const uint8_t*>(records.data()) + rec;
      const std::string tag(reinterpret_cast<const char*>(r), 4);
      const uint32_t off = be32(r + 8), len = be32(r + 12);
      if (static_cast<uint64_t>(off) + len > size_) return false;
      directory[tag] = {off, len};
    }
    for (const char* t : {"glyf", "loca", "head", "maxp", "hhea", "hmtx", "cmap"})
      if (!directory.count(t)) return false;
    for (const auto& [tag, where] : directory) {
      if (tag == "glyf") {
        glyf_offset_ = where.first;
        glyf_size = where.second;
        continue;
      }
      if (tag != "cmap" && tag != "cvt " && tag != "fpgm" && tag != "hhea" && tag != "hmtx" && tag != "maxp" &&
          tag != "prep" && tag != "head" && tag != "loca")
        continue;
      if (!Read(where.first, where.second, tables[tag])) return false;
    }
    return true;
  }
  // The bytes from..to of the glyphs' table (REQUIRES: to <= glyf_size);
  // false when they cannot be read. Served from a window read ahead: the
  // glyphs a run asks for lie mostly close together, and asked for in
  // rising order one read brings dozens of them, not a read each.
  // The bytes stay where out points until the next call.
  bool GlyphBytes(uint32_t from, uint32_t to, std::string_view& out) const {
    if (from < window_from_ || to > window_from_ + window_.size()) {
      const uint32_t end = std::max(to, std::min(glyf_size, from + kWindow));
      if (!Read(glyf_offset_ + from, end - from, window_)) {
        window_.clear();
        return false;
      }
      window_from_ = from;
    }
    out = std::string_view(window_).substr(from - window_from_, to - from);
    return true;
  }

 private:
  bool Read(uint64_t at, uint64_t n, std::string& out) const {
    out.resize(static_cast<size_t>(n));
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, out.data() + got, static_cast<size_t>(n) - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }

  static constexpr uint32_t kWindow = 32 * 1024;  // some hundred glyphs of a text face
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t glyf_offset_ = 0;
  mutable std::string window_;  // the glyphs' table from window_from_
  mutable uint32_t window_from_ = 0;
};

// Where each glyph of a font starts in its glyf table ('loca').
class GlyphOffsets {
 public:
  explicit GlyphOffsets(const Sfnt& font)
      : loca_(font.tables.at("loca")),
        long_(font.tables.at("head").size() >= 54 &&
              be16(reinterpret_cast<const uint8_t*>(font.tables.at("head").data()) + 50) == 1) {}
  // The start of glyph i; that of glyph i + 1 is its end. 0 past the table.
  uint32_t operator()(uint32_t i) const {
    const auto* l = reinterpret_cast<const uint8_t*>(loca_.data());
    if (long_) return 4 * (i + 1) <= loca_.size() ? be32(l + 4 * i) : 0;
    return 2 * (i + 1) <= loca_.size() ? 2u * be16(l + 2 * i) : 0;
  }

 private:
  const std::string& loca_;
  bool long_;
};

// Adds to keep the components of its composite glyphs, and theirs; false
// when the font cannot be read.
bool add_components(const Sfnt& font, const GlyphOffsets& offset, uint32_t glyphs, std::set<uint32_t>& keep) {
  std::string_view glyph;
  std::vector<uint32_t> todo(keep.rbegin(), keep.rend());  // the lowest first, for the read-ahead
  while (!todo.empty()) {
    const uint32_t gi = todo.back();
    todo.pop_back();
    if (gi >= glyphs) continue;
    const uint32_t a = offset(gi), b = offset(gi + 1);
    if (b <= a + 10 || b > font.glyf_size) continue;
    if (!font.GlyphBytes(a, b, glyph)) return false;
    const auto* g = reinterpret_cast<const uint8_t*>(glyph.data());  // the glyph's bytes, from a
    if (static_cast<int16_t>(be16(g)) >= 0) continue;
    uint32_t p = 10;
    for (;;) {
      if (p + 4 > b - a) break;
      const uint16_t flags = be16(g + p), comp = be16(g + p + 2);
      if (keep.insert(comp).second) todo.push_back(comp);
      p += 4 + ((flags & 0x1) ? 4 : 2);
      if (flags & 0x8) p += 2;
      else if (flags & 0x40) p += 4;
      else if (flags & 0x80) p += 8;
      if (!(flags & 0x20)) break;
    }
  }
  return true;
}

// The glyf and loca tables with only the glyphs in keep (the others empty,
// the numbering unchanged), loca in long offsets; false when the font cannot
// be read.
// A run of glyphs kept one after the other whose bytes follow each other in
// the font is read at once: a font's text glyphs mostly do, and a read each
// was most of a short run's subsetting.
bool subset_glyphs(const Sfnt& font, const GlyphOffsets& offset, uint32_t glyphs, const std::set<uint32_t>& keep,
                   std::string* glyf, std::string* loca) {
  std::vector<bool> kept(glyphs, false);
  for (uint32_t g : keep)
    if (g < glyphs) kept[g] = true;
  std::string_view run;
  uint32_t run_from = 0, run_to = 0;  // the font's bytes in run
  loca->reserve(4 * (static_cast<size_t>(glyphs) + 1));
  for (uint32_t i = 0; i < glyphs; ++i) {
    put32(*loca, static_cast<uint32_t>(glyf->size()));
    if (!kept[i]) continue;
    const uint32_t a = offset(i), b = offset(i + 1);
    if (b > a && b <= font.glyf_size) {
      if (a < run_from || b > run_to) {
        // The glyphs kept from here on whose bytes follow these.
        uint32_t end = b;
        for (uint32_t j = i + 1; j < glyphs && kept[j]; ++j) {
          const uint32_t next = offset(j + 1);
          if (offset(j) != end || next < end || next > font.glyf_size) break;
          end = next;
        }
        if (!font.GlyphBytes(a, end, run)) return false;
        run_from = a;
        run_to = end;
      }
      glyf->append(run.substr(a - run_from, b - a));
    }
    glyf->append((4 - glyf->size() % 4) % 4, '\0');
  }
  put32(*loca, static_cast<uint32_t>(glyf->size()));
  return true;
}

// The font file of the tables, by tag: offset table, table records (with
// each table's checksum), tables, each padded to 4 bytes.
std::string sfnt_file(const std::map<std::string, std::string_view>& tables) {
  const uint16_t n = static_cast<uint16_t>(tables.size());
  uint16_t pow2 = 1, log2 = 0;
  while (pow2 * 2 <= n) {
    pow2 = static_cast<uint16_t>(pow2 * 2);
    ++log2;
  }
  const auto padded = [](size_t size) { return (size + 3) & ~size_t{3}; };
  size_t total = 12 + 16u * n;
  for (const auto& [tag, data] : tables) total += padded(data.size());
  std::string file;
  file.reserve(total);
  put32(file, 0x00010000);
  put16(file, n);
  put16(file, pow2 * 16u);
  put16(file, log2);
  put16(file, n * 16u - pow2 * 16u);
  uint32_t off = 12 + 16u * n;
  for (const auto& [tag, data] : tables) {
    // The sum of the table's 32-bit words, the last one padded with zeros.
    uint32_t sum = 0;
    const auto* b = reinterpret_cast<const uint8_t*>(data.data());
    size_t i = 0;
    for (; i + 4 <= data.size(); i += 4) sum += be32(b + i);
    if (i < data.size()) {
      uint8_t last[4] = {0, 0, 0, 0};
      std::memcpy(last, b + i, data.size() - i);
      sum += be32(last);
    }
    file += tag;
    put32(file, sum);
    put32(file, off);
    put32(file, static_cast<uint32_t>(data.size()));
    off += static_cast<uint32_t>(padded(data.size()));
  }
  for (const auto& [tag, data] : tables) {
    file.append(data);
    file.append(padded(data.size()) - data.size(), '\0');
  }
  return file;
}

// A TrueType subset: every glyph not in keep (nor a component of one) left
// empty, the numbering unchanged.
std::string subset_font(const Sfnt& font, std::set<uint32_t> keep) {
  const GlyphOffsets offset(font);
  const uint32_t glyphs = be16(reinterpret_cast<const uint8_t*>(font.tables.at("maxp").data()) + 4);
  keep.insert(0);
  std::string new_glyf, new_loca;
  if (!add_components(font, offset, glyphs, keep) ||
      !subset_glyphs(font, offset, glyphs, keep, &new_glyf, &new_loca))
    return "";
  std::string new_head(font.tables.at("head"));
  if (new_head.size() >= 54) {
    std::memset(new_head.data() + 8, 0, 4);  // checkSumAdjustment
    new_head[50] = 0;
    new_head[51] = 1;  // long offsets
  }
  std::map<std::string, std::string_view> out;
  for (const char* t : {"cmap", "cvt ", "fpgm", "hhea", "hmtx", "maxp", "prep"}) {
    auto it = font.tables.find(t);
    if (it != font.tables.end()) out[t] = it->second;
  }
  out["head"] = new_head;
  out["glyf"] = new_glyf;
  out["loca"] = new_loca;
  return sfnt_file(out);
}

// ---------------------------------------------------------------------------
// What an archive asks of a document beyond its pages (kept apart from the
// pages' writing): the document information, its identifier, XMP metadata,
// a ToUnicode map for every font, and the sRGB output intent under which the
// file declares PDF/A-2b.


// The time the documents are dated: SOURCE_DATE_EPOCH when set (a document
// made again from the same pages is then the same file), else the time the
// process made its first one, so that the documents of one run (a print file
// and its copy made again from the page files) are alike.
std::time_t document_time() {
  static const std::time_t when = [] {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch != nullptr && *epoch != '\0') {
      char* end = nullptr;
      const long long v = std::strtoll(epoch, &end, 10);
      if (end != nullptr && *end == '\0' && v >= 0) return static_cast<std::time_t>(v);
    }
    return std::time(nullptr);
  }();
  return when;
}

// The date in UTC as PDF writes it (D:YYYYMMDDHHmmSS+00'00') and as XMP does.
std::string pdf_date(std::time_t t) {
  std::tm u{};
  gmtime_r(&t, &u);
  return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}+00'00'", u.tm_year + 1900, u.tm_mon + 1, u.tm_mday, u.tm_hour,
                     u.tm_min, u.tm_sec);
}
std::string xmp_date(std::time_t t) {
  std::tm u{};
  gmtime_r(&t, &u);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", u.tm_year + 1900, u.tm_mon + 1, u.tm_mday, u.tm_hour,
                     u.tm_min, u.tm_sec);
}

// A UTF-8 text as a PDF text string: UTF-16BE with its byte-order mark, in
// hexadecimal (any character, no escapes). Bytes that are not UTF-8 count as
// Windows-1252.
std::string pdf_text_string(std::string_view utf8) {
  std::string out = "<FEFF";
  auto unit = [&](uint32_t u) { out += fmt::format("{:04X}", u); };
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xC2 && c < 0xE0) n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c < 0xF0) n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c < 0xF5) n = 4, cp = c & 0x07;
    bool whole = n > 1 && i + n <= utf8.size();
    for (size_t k = 1; whole && k < n; ++k) {
      const auto d = static_cast<unsigned char>(utf8[i + k]);
      whole = (d & 0xC0) == 0x80;
      cp = cp << 6 | (d & 0x3F);
    }
    if (n > 1 && !whole) n = 1, cp = cp1252_to_unicode(c);
    else if (n == 1 && c >= 0x80) cp = cp1252_to_unicode(c);
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
    i += n;
  }
  return out + ">";
}

std::string xml_escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') out += ' ';  // not allowed in XML 1.0
    else out += c;
  }
  return out;
}

// The XMP packet of the document: its title, the program that made it, the
// date, and (with an output intent) the PDF/A part and conformance.
std::string xmp_packet(const std::string& title_utf8, const std::string& producer, std::time_t when, bool pdfa) {
  std::string x =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"";
  if (pdfa) x += " xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"";
  x += ">\n<dc:format>application/pdf</dc:format>\n";
  x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xml_escaped(title_utf8) +
       "</rdf:li></rdf:Alt></dc:title>\n";
  x += "<xmp:CreatorTool>ech35</xmp:CreatorTool>\n";
  x += "<xmp:CreateDate>" + xmp_date(when) + "</xmp:CreateDate>\n";
  x += "<pdf:Producer>" + xml_escaped(producer) + "</pdf:Producer>\n";
  if (pdfa) x += "<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n";
  x += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n";
  x += std::string(20, ' ') + "\n<?xpacket end=\"w\"?>";
  return x;
}

// The ToUnicode map of a simple font: each byte shown, as the Windows-1252
// character it is.
std::string to_unicode_cmap(const std::array<bool, 256>& shown) {
  std::vector<int> codes;
  for (int c = 0; c < 256; ++c)
    if (shown[static_cast<size_t>(c)]) codes.push_back(c);
  std::string m =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  for (size_t at = 0; at < codes.size(); at += 100) {
    const size_t n = std::min<size_t>(100, codes.size() - at);
    m += fmt::format("{} beginbfchar\n", n);
    for (size_t i = at; i < at + n; ++i)
      m += fmt::format("<{:02X}> <{:04X}>\n", codes[i],
                       static_cast<uint32_t>(cp1252_to_unicode(static_cast<unsigned char>(codes[i]))));
    m += "endbfchar\n";
  }
  m += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return m;
}

// Two 64-bit FNV-1a sums of bytes (of different starts): the document's
// identifier.
struct IdHash {
  uint64_t a = 14695981039346656037ull, b = 0x9E3779B97F4A7C15ull;
  void Add(std::string_view s) {
    for (unsigned char c : s) {
      a = (a ^ c) * 1099511628211ull;
      b = (b ^ c) * 1099511628211ull;
    }
  }
  std::string Hex() const { return fmt::format("{:016X}{:016X}", a, b); }
};

// What the writer settles for a page before its content stream is made,
// since it numbers the document's fonts and pictures in the order they come:
// for each text run that is drawn (text, a height) its face and the face's
// number (-1: a face that cannot draw), for each picture drawn its number.
//
// And for each operation whether it is the same as one of the page before
// (against), looked at here, where both pages are still in the writer's
// cache, rather than by the thread that makes the stream: kSameHere, the
// same as the operation at the same place there; kSameFromEnd, as the one
// as far from the end (a page with fewer or more lines of items).
struct Resolved {
  std::vector<std::pair<const FontFace*, int>> fonts;
  std::vector<int> pictures;
  const Page* against = nullptr;
  std::vector<uint8_t> same;
};
constexpr uint8_t kSameHere = 1, kSameFromEnd = 2;

// a == b, texts compared by what differs most often first (the font's
// name, a string, last).
[[gnu::always_inline]] inline bool same_op(const PageOp& a, const PageOp& b) {
  if (a.index() != b.index()) return false;
  const auto* t = std::get_if<TextRun>(&a);
  if (t == nullptr) return a == b;
  const TextRun& u = std::get<TextRun>(b);
  return t->x == u.x && t->baseline == u.baseline && pdf::same_text(t->text, u.text) && t->box == u.box &&
         t->anchor == u.anchor && t->opaque == u.opaque && t->clipped == u.clipped &&
         t->font.height == u.font.height && t->font.weight == u.font.weight && t->font.color == u.font.color &&
         pdf::same_text(t->font.face, u.font.face);
}
// Clips are always drawn: they change the states saved, which the bytes an
// operation made on the page before do not hold.
static_assert(std::variant_size_v<PageOp> == 6 && std::is_same_v<std::variant_alternative_t<4, PageOp>, ClipBegin> &&
                  std::is_same_v<std::variant_alternative_t<5, PageOp>, ClipEnd>,
              "the clips come last among the operations");
bool reusable(const PageOp& op) { return op.index() < 4; }

// Makes the content stream of a page. Keeps from page to page only lines
// that recur (the first line of a paper, a colour) and the last page it
// was given to keep, so several encoders can make the streams of different
// pages at once.
class PageEncoder {
 public:
  // kept: the page itself, held when given, so that the next page's
  // operations that are the same as its own (the form: labels, rules,
  // boxes) take the bytes they made on it instead of being made again.
  void Encode(const Page& page, const Resolved& resolved, std::string& out,
              std::shared_ptr<const Page> kept = nullptr) {
    content_ = &out;
    resolved_ = &resolved;
    next_font_ = 0;
    next_picture_ = 0;
    out.clear();
    out += HeaderLine(page.height);
    state_ = {};
    saved_.clear();
    const size_t n = page.ops.size();
    const std::vector<PageOp>* before = last_page_ != nullptr ? &last_page_->ops : nullptr;
    const size_t before_n = before != nullptr ? before->size() : 0;
    records_.resize(n);
    copy_from_ = copy_to_ = 0;
    // The writer found which operations are the same as the last page's when
    // it looked at this page against that one (Resolved::same): those are not
    // looked at here. A page looked at against another page (the one before
    // was made elsewhere: a model page) is drawn whole, which makes the same
    // bytes.
    const bool known = before != nullptr && resolved.against == last_page_.get() && resolved.same.size() == n;
    for (size_t i = 0; i < n; ++i) {
      OpRecord& r = records_[i];
      r.from = static_cast<uint32_t>(out.size() + (copy_to_ - copy_from_));
      r.state_before = state_;
      r.fonts = next_font_;
      r.pictures = next_picture_;
      // The operation at the same place on the last page, or as far from
      // the end (a page with fewer or more lines of items).
      const uint8_t same = known ? resolved.same[i] : 0;
      const bool reused = ((same & kSameHere) != 0 && Reuse(i)) || ((same & kSameFromEnd) != 0 && Reuse(i + before_n - n));
      if (!reused) {
        CopyPending();
        std::visit([this](const auto& o) { Draw(o); }, page.ops[i]);
      }
      r.to = static_cast<uint32_t>(out.size() + (copy_to_ - copy_from_));
      r.state_after = state_;
      r.fonts = next_font_ - r.fonts;
      r.pictures = next_picture_ - r.pictures;
    }
    CopyPending();
    EndText();
    EndStroke();
    // What the next page reuses: this page, its bytes and what each of its
    // operations made.
    last_page_ = std::move(kept);
    if (last_page_ != nullptr) {
      last_content_.assign(out);
      last_records_.swap(records_);
    }
  }

 private:
  struct State {
    bool in_text = false;
    int font = -1;
    int height = 0;
    int32_t color = 0;
    int stroke = 0;  // width of the path waiting to be stroked; 0 none
    int line_width = -1;
    bool operator==(const State&) const = default;
  };
  // What an operation made: the bytes from..to of the stream, the state
  // before and after it, and the fonts and pictures of the page it took.
  struct OpRecord {
    uint32_t from = 0, to = 0;
    State state_before, state_after;
    size_t fonts = 0, pictures = 0;
  };

  // Writes what operation j of the last page wrote, an operation the same as
  // the one being written, when it was written in the same state; false when
  // it was not. The same text takes the same font, and the same picture the
  // same number, on every page (the writer numbers them by name and by
  // pixels), so the record's bytes are what drawing the operation would write.
  bool Reuse(size_t j) {
    const OpRecord& r = last_records_[j];
    if (!(r.state_before == state_)) return false;
    if (r.from != copy_to_) {
      CopyPending();
      copy_from_ = r.from;
    }
    copy_to_ = r.to;
    state_ = r.state_after;
    next_font_ += r.fonts;
    next_picture_ += r.pictures;
    return true;
  }

  // The bytes of the last page that reused operations take: those of
  // operations one after the other there go into the stream in one piece.
  void CopyPending() {
    if (copy_to_ > copy_from_) content_->append(last_content_, copy_from_, copy_to_ - copy_from_);
    copy_from_ = copy_to_ = 0;
  }

  // The first line of a page's content stream: thousandths of an inch, y
  // downwards (the same for every page of one paper).
  const std::string& HeaderLine(int height) {
    if (header_height_ != height || header_.empty()) {
      header_ = fmt::format(FMT_COMPILE("0.072 0 0 -0.072 0 {:.6g} cm 0 j 2 J 0 g 0 G\n"), height * 0.072);
      header_height_ = height;
    }
    return header_;
  }
  void EndText() {
    if (!state_.in_text) return;
    *content_ += "ET\n";
    state_.in_text = false;
  }
  void EndStroke() {
    if (state_.stroke == 0) return;
    *content_ += "S\n";
    state_.stroke = 0;
  }
  // The fill colour (only fills change the colour).
  void Colour(int32_t c) { *content_ += ColourLine(c); }
  const std::string& ColourLine(int32_t c) {
    if (colour_ != c || colour_line_.empty()) {
      colour_line_ = fmt::format(FMT_COMPILE("{:.3g} {:.3g} {:.3g} rg\n"), (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                 ((c >> 16) & 0xFF) / 255.0);
      colour_ = c;
    }
    return colour_line_;
  }
  void FillWhite(const PageRect& r) {
    EndText();
    EndStroke();
    pdf::Line(*content_) << "1 g " << r.x << ' ' << r.y << ' ' << r.w << ' ' << r.h << " re f 0 g\n";
    state_.color = 0;
  }

  void Draw(const TextRun& t) {
    if (t.opaque && t.box.w > 0 && t.box.h > 0) FillWhite(t.box);
    if (t.text.empty() || t.font.height <= 0) return;
    const auto [face, fi] = resolved_->fonts[next_font_++];
    if (fi < 0) return;
    // Text at its left end, not clipped, starts at x and needs no clip: only
    // the others need the width summed from the advances (place_text).
    TextPlacement placed;
    placed.x = t.x;
    if (t.anchor != TextAnchor::Left || t.clipped) placed = place_text(t, *face);
    const bool clip = placed.needs_clip;
    EndStroke();
    if (clip) EndText();
    const int32_t colour_before = state_.color;
    // Everything the text writes from here goes into the stream as one line
    // of the writer's (a few appends fewer a text).
    pdf::Line l(*content_);
    if (clip) l << "q " << t.box.x << ' ' << t.box.y << ' ' << t.box.w << ' ' << t.box.h << " re W n\n";
    if (!state_.in_text) {
      l << "BT\n";
      state_.in_text = true;
      state_.font = -1;
    }
    if (state_.font != fi || state_.height != t.font.height) {
      l << "/F" << fi << ' ' << t.font.height << " Tf\n";
      state_.font = fi;
      state_.height = t.font.height;
    }
    if (state_.color != t.font.color) {
      l << std::string_view(ColourLine(t.font.color));
      state_.color = t.font.color;
    }
    {
      l << "1 0 0 -1 ";
      l.Fixed1(placed.x) << ' ' << t.baseline << " Tm (";
      // The text as a string: ( ) \ escaped, CR as \r. Eight bytes are
      // looked at together; only eight that hold one of them one by one.
      const char* s = t.text.data();
      const size_t n = t.text.size();
      size_t from = 0;
      for (size_t i = 0; i < n;) {
        if (i + 8 <= n && !pdf::has_escaped(s + i)) {
          i += 8;
          continue;
        }
        for (const size_t stop = std::min(n, i + 8); i < stop; ++i) {
          const char c = s[i];
          if (c != '(' && c != ')' && c != '\\' && c != '\r') continue;
          l << std::string_view(s + from, i - from) << '\\' << (c == '\r' ? 'r' : c);
          from = i + 1;
        }
      }
      l << std::string_view(s + from, n - from) << ") Tj\n";
    }
    if (clip) {
      l << "ET\nQ\n";
      state_.in_text = false;
      state_.color = colour_before;  // Q restores the colour of before q
    }
  }
  void Stroke(int width) {
    EndText();
    if (state_.stroke != 0 && state_.stroke != width) EndStroke();
    if (state_.line_width != width) {
      EndStroke();
      pdf::Line(*content_) << width << " w\n";
      state_.line_width = width;
    }
    state_.stroke = width;
  }
  void Draw(const RectOp& r) {
    if (r.has_fill) {
      EndText();
      EndStroke();
      Colour(r.fill);
      pdf::Line(*content_) << r.r.x << ' ' << r.r.y << ' ' << r.r.w << ' ' << r.r.h << " re f 0 g\n";
      state_.color = 0;
    }
    Stroke(r.pen > 0 ? r.pen : 5);
    pdf::Line(*content_) << r.r.x << ' ' << r.r.y << ' ' << r.r.w << ' ' << r.r.h << " re\n";
  }
  void Draw(const LineOp& l) {
    Stroke(l.pen > 0 ? l.pen : 5);
    pdf::Line(*content_) << l.x1 << ' ' << l.y1 << " m " << l.x2 << ' ' << l.y2 << " l\n";
  }
  void Draw(const ImageOp& im) {
    if (!im.bitmap || im.bitmap->width <= 0 || im.bitmap->height <= 0) return;
    EndText();
    EndStroke();
    const int index = resolved_->pictures[next_picture_++];
    pdf::Line(*content_) << "q " << im.dest.w << " 0 0 " << -im.dest.h << ' ' << im.dest.x << ' ' << im.dest.y + im.dest.h
                         << " cm /Im" << index << " Do Q\n";
  }
  void Draw(const ClipBegin& c) {
    EndText();
    EndStroke();
    pdf::Line(*content_) << "q " << c.r.x << ' ' << c.r.y << ' ' << c.r.w << ' ' << c.r.h << " re W n\n";
    saved_.push_back(state_);
  }
  void Draw(const ClipEnd&) {
    EndText();
    EndStroke();
    if (saved_.empty()) return;
    *content_ += "Q\n";
    state_ = saved_.back();
    saved_.pop_back();
  }

  std::string* content_ = nullptr;
  const Resolved* resolved_ = nullptr;
  size_t next_font_ = 0, next_picture_ = 0;
  State state_;
  std::vector<State> saved_;
  std::string header_;  // HeaderLine's, for header_height_
  int header_height_ = 0;
  std::string colour_line_;  // Colour's, for colour_
  int32_t colour_ = 0;
  std::shared_ptr<const Page> last_page_;  // the page kept (none: nothing reused)
  std::string last_content_;               // its stream
  std::vector<OpRecord> last_records_;     // what each of its operations made
  std::vector<OpRecord> records_;          // those of the page being made
  uint32_t copy_from_ = 0, copy_to_ = 0;   // bytes of last_content_ still to append (CopyPending)
};

// The pages between the writer and the file: their content streams made
// (when the writer has not made them itself) and compressed on threads of
// their own, while the writer goes on with the next pages. The writer fills
// the jobs in turn and takes them back done in the same order, so the file
// is the same as when every page is done in its turn. Without threads every
// job is done when it is submitted.
//
// On a machine with idle cores every sleep and wake-up of a thread costs
// more than making and compressing a page, so the threads are woken once
// for a batch of pages, and a writer that finds every job in use waits
// until half of them are done, not for one at a time. One thread takes the
// pages of a batch one after the other, so each of them is made from the
// page before it (see PageEncoder).
class PageJobs {
 public:
  struct Job {
    std::shared_ptr<const Page> page;  // the page whose stream is still to make (else content is made)
    Resolved resolved;
    std::string content;  // the page's content stream
    std::string packed;   // compressed (when packed_ok)
    bool packed_ok = false;
    // The stream the page is compressed against (none: from scratch), and
    // the share of the page's bytes found in it.
    std::shared_ptr<const pdf::StreamModel> model;
    double share = 0;
    // Set by the thread that did it (under mu_), after everything above:
    // the writer may look at it without the lock.
    std::atomic<bool> done{false};
    int width = 0, height = 0;  // the paper
  };

  // The most pages in flight at once: a page this many after one written
  // out is not begun before that one was written.
  static constexpr size_t kMostJobs = 32;
  // The threads start with the second page: a document of one page (a
  // short run's) is made by the writer alone, without starting and stopping
  // threads that would have one job between them.
  explicit PageJobs(unsigned threads) : jobs_(threads == 0 ? 1 : kMostJobs), threads_wanted_(threads) {}
  ~PageJobs() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
  }
  PageJobs(const PageJobs&) = delete;
  PageJobs& operator=(const PageJobs&) = delete;

  // Only the writer moves head_ and tail_: it reads them without the lock.
  bool empty() const { return head_ == tail_; }
  bool full() const { return tail_ - head_ == jobs_.size(); }
  // The job to fill next. REQUIRES: !full().
  Job& Next() { return jobs_[tail_ % jobs_.size()]; }
  // The writer's own compressor, idle once the last page is submitted (a
  // page is compressed at Submit or on the threads): it may serve elsewhere.
  // Pages submitted after this are written uncompressed.
  Deflater LendDeflater() { return std::move(inline_); }
  // Next() filled: queued for a thread, or done now.
  void Submit() {
    Job& j = Next();
    if (threads_.empty() && threads_wanted_ > 0 && tail_ > 0) {
      taken_ = tail_;  // the jobs before were done here
      for (unsigned i = 0; i < threads_wanted_; ++i) threads_.emplace_back([this] { Loop(); });
    }
    if (threads_.empty()) {
      Do(j, inline_encoder_, inline_, inline_model_);
      j.done.store(true, std::memory_order_relaxed);
      ++tail_;
      return;
    }
    // Room for the stream and the compressed bytes made here, so the threads
    // seldom allocate (a thread that allocates gets a malloc arena of its own).
    const bool encode = j.page != nullptr;
    if (encode) j.content.reserve(last_content_ + last_content_ / 4);
    const size_t size = encode ? j.content.capacity() : j.content.size();
    j.packed.reserve(inline_.Bound(size));
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++tail_;
      wake = idle_ > 0 && tail_ - taken_ >= kBatch;
    }
    if (wake) work_.notify_one();
  }
  // The oldest job, done; nullptr when there is none, or when it is not
  // done yet and wait is false. A wait when every job is in use lasts until
  // the older half of them is done.
  Job* Oldest(bool wait) {
    if (empty()) return nullptr;
    Job& j = jobs_[head_ % jobs_.size()];
    if (threads_.empty()) return &j;
    // Most looks find the job done, or not done with no wait: neither takes
    // the lock, which the page thread holds at every job.
    if (j.done.load(std::memory_order_acquire)) return &j;
    if (!wait) return nullptr;
    std::unique_lock<std::mutex> lock(mu_);
    if (!j.done.load(std::memory_order_relaxed)) {
      if (taken_ != tail_ && idle_ > 0) work_.notify_all();  // jobs fewer than a batch
      until_ = head_ + (full() ? jobs_.size() / 2 : 1);
      waiting_ = true;
      done_.wait(lock, [this] { return DoneUpTo(until_); });
      waiting_ = false;
    }
    return &j;
  }
  // The oldest job written out: its place is free.
  void Pop() {
    Job& j = jobs_[head_ % jobs_.size()];
    last_content_ = j.content.size();
    std::lock_guard<std::mutex> lock(mu_);
    j.done.store(false, std::memory_order_relaxed);
    ++head_;
  }

 private:
  static void Do(Job& j, PageEncoder& encoder, Deflater& deflater, pdf::ModelDeflater& model_deflater) {
    if (j.page) {
      encoder.Encode(*j.page, j.resolved, j.content, j.page);
      j.page.reset();  // the encoder holds it for the next page; the job needs it no more
    }
    if (j.model != nullptr) {
      j.share = model_deflater.Deflate(j.content, j.model.get(), j.packed);
      j.packed_ok = true;
    } else {
      j.packed_ok = deflater.Deflate(j.content, j.packed);
    }
  }
  // Jobs head_ to until (not included) are done (under mu_).
  bool DoneUpTo(uint64_t until) const {
    for (uint64_t i = head_; i < until; ++i)
      if (!jobs_[i % jobs_.size()].done.load(std::memory_order_relaxed)) return false;
    return true;
  }
  void Loop() {
    pthread_setname_np(pthread_self(), "ech35-pdf-pages");
    PageEncoder encoder;
    Deflater deflater;
    pdf::ModelDeflater model_deflater;
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      while (!stop_ && taken_ == tail_) {
        ++idle_;
        work_.wait(lock);
        --idle_;
      }
      if (stop_) return;
      Job& j = jobs_[taken_++ % jobs_.size()];
      lock.unlock();
      Do(j, encoder, deflater, model_deflater);
      lock.lock();
      j.done.store(true, std::memory_order_release);
      if (waiting_ && DoneUpTo(until_)) done_.notify_one();
    }
  }

  // A thread is woken when this many jobs wait for one.
  static constexpr uint64_t kBatch = kMostJobs / 2;
  std::vector<Job> jobs_;  // a ring: head_ to tail_ are in use
  uint64_t head_ = 0;      // the oldest job not written out
  uint64_t tail_ = 0;      // the next job to fill
  uint64_t taken_ = 0;     // the next job for a thread to do
  size_t last_content_ = 16384;  // the size of the last stream written out
  PageEncoder inline_encoder_;   // without threads
  Deflater inline_;              // without threads; and the bound of a stream compressed
  pdf::ModelDeflater inline_model_;
  std::mutex mu_;
  std::condition_variable work_;  // a job to do, or the stop
  std::condition_variable done_;  // the jobs waited for done
  int idle_ = 0;                  // threads waiting for a job
  bool waiting_ = false;          // the writer waits for jobs head_ to until_
  uint64_t until_ = 0;
  bool stop_ = false;
  unsigned threads_wanted_;
  std::vector<std::thread> threads_;
};

// The thread for the pages' content streams: one when the run may keep two
// cores busy (its thread budget), none with one. Making and compressing a
// page takes less than laying it out, so one thread keeps up with the
// run's; more would each be woken, and lose the page before, more often.
unsigned page_threads() { return thread_budget() < 2 ? 0 : 1; }

class PdfWriter final : public PageOutput {
 public:
  PdfWriter(std::string path, FileSystem& fs, int threads)
      : path_(std::move(path)), out_(fs, path_), threads_(threads < 0 ? page_threads() : static_cast<unsigned>(threads)) {}

  void StageInto(FileBatch* batch) { out_.StageInto(batch); }

  // The page's stream made here, compressed by the jobs.
  Status AddPage(const Page& page) override {
    PageJobs::Job* job = nullptr;
    if (Status st = Begin(page, &job); !st.ok()) return st;
    last_page_.reset();  // a page by reference is not kept
    encoder_.Encode(page, job->resolved, job->content);
    Model(*job);
    return End();
  }
  // The page's stream made and compressed by the jobs.
  Status AddSharedPage(std::shared_ptr<const Page> page) override {
    PageJobs::Job* job = nullptr;
    if (Status st = Begin(*page, &job); !st.ok()) return st;
    last_page_ = page;
    if (page_count_ - 1 == next_model_) {
      encoder_.Encode(*page, job->resolved, job->content);  // a model is made here, before the pages after it
      Model(*job);
    } else {
      job->page = std::move(page);
      job->model = CurrentModel();
    }
    return End();
  }

  Status Finish() override {
    if (!started_) return Status::Error(trf("no page to write into {}", path_));
    // Every page's text is known (Begin noted it). The first font
    // takes the pages' idle compressor: one allocated at the run's end would
    // be the run's peak.
    FontFiles font_files(fonts_, jobs_ != nullptr ? jobs_->LendDeflater() : Deflater());
    WriteOut(/*wait=*/true, /*all=*/true);
    jobs_.reset();  // its threads and buffers go while the fonts' files are made
    last_page_.reset();
    // Fonts.
    std::vector<int> font_objs;
    const std::vector<FontFile> files = font_files.Take(deflater_);
    for (size_t i = 0; i < fonts_.size(); ++i) font_objs.push_back(WriteFont(fonts_[i], files[i]));
    // Resources, pages, catalogue.
    std::string res = "<< /Font <<";
    for (size_t i = 0; i < font_objs.size(); ++i) res += fmt::format(FMT_COMPILE(" /F{} {} 0 R"), i, font_objs[i]);
    res += " >> /XObject <<";
    // In the order the pictures came (the map's order is that of addresses,
    // which would make two runs' files differ).
    std::vector<const UsedImage*> pictures(static_cast<size_t>(pictures_));
    for (const auto& [b, im] : images_) pictures[static_cast<size_t>(im.index)] = &im;
    for (const UsedImage* im : pictures) res += fmt::format(FMT_COMPILE(" /Im{} {} 0 R"), im->index, im->object);
    res += " >> >>";
    Fixed(3, res);
    // The page list and the cross-reference table grow with the pages: they
    // go to the file a piece at a time.
    offsets_.SetLast(2, offset_);
    std::string piece = "2 0 obj\n<< /Type /Pages /Kids [ ";
    pages_.ForEach([&](int p) {
      pdf::Line(piece) << p << " 0 R ";
      if (piece.size() >= kPiece) WritePiece(piece);
    });
    pdf::Line(piece) << "] /Count " << pages_.size() << " >>\nendobj\n";
    WritePiece(piece);
    const std::string archive = WriteArchiveObjects();
    Fixed(1, "<< /Type /Catalog /Pages 2 0 R" + archive + " >>");
    const long xref = offset_;
    pdf::Line(piece) << "xref\n0 " << offsets_.size() << "\n0000000000 65535 f \n";
    bool free_entry = true;  // object 0's, written above
    offsets_.ForEach([&](int64_t o) {
      if (std::exchange(free_entry, false)) return;
      pdf::Line(piece).Padded10(o) << " 00000 n \n";
      if (piece.size() >= kPiece) WritePiece(piece);
    });
    piece += fmt::format(
        FMT_COMPILE("trailer\n<< /Size {} /Root 1 0 R /Info {} 0 R /ID [<{}> <{}>] >>\nstartxref\n{}\n%%EOF\n"),
        offsets_.size(), info_, Identifier(), Identifier(), xref);
    WritePiece(piece);
    return out_.Commit();
  }

 private:
  struct UsedFont {
    const FontFace* face;
    std::array<bool, 256> chars{};  // the bytes shown (not a bitset: setting a bit is a read and a write)
  };
  struct UsedImage {
    int index;
    int object;
    std::shared_ptr<const Bitmap> keep;
  };
  // A font as the pages name it, with its face and the face's number in the
  // document (-1: a face that cannot draw).
  struct NamedFont {
    std::string face;
    int weight;
    const FontFace* f;
    int index;
  };

  Status Start() {
    if (Status st = out_.Open(); !st.ok()) return st;
    started_ = true;
    Write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    return out_.status();
  }
  // The job of a new page, its fonts and pictures settled; an error when
  // the file cannot be begun.
  Status Begin(const Page& page, PageJobs::Job** job) {
    if (!started_) {
      if (Status st = Start(); !st.ok()) return st;
    }
    if (jobs_ == nullptr) jobs_ = std::make_unique<PageJobs>(threads_);  // a page after Finish (its write fails)
    if (jobs_->full()) WriteOut(/*wait=*/true, /*all=*/false);
    PageJobs::Job& j = jobs_->Next();
    Resolve(page, j.resolved, last_page_.get());
    ++page_count_;
    j.width = page.width;
    j.height = page.height;
    *job = &j;
    return Status::Ok();
  }
  Status End() {
    jobs_->Submit();
    WriteOut(/*wait=*/false, /*all=*/true);
    return out_.status();
  }
  void Write(std::string_view s) {
    (void)out_.Append(s);  // a failure sticks in out_.status()
    offset_ += static_cast<long>(s.size());
  }
  int NewObject() {
    const int n = offsets_.Add(offset_);
    line_.clear();
    pdf::Line(line_) << n << " 0 obj\n";
    Write(line_);
    return n;
  }
  static constexpr size_t kPiece = 16384;
  void WritePiece(std::string& piece) {
    Write(piece);
    piece.clear();
  }
  void Fixed(int n, const std::string& body) {
    offsets_.SetLast(n, offset_);
    Write(fmt::format(FMT_COMPILE("{} 0 obj\n{}\nendobj\n"), n, body));
  }

  // The pages done, written in their order: the oldest ones ready (or, with
  // wait, every one). all: up to the newest; else only the oldest.
  void WriteOut(bool wait, bool all) {
    if (jobs_ == nullptr) return;
    while (PageJobs::Job* j = jobs_->Oldest(wait)) {
      WritePage(*j);
      jobs_->Pop();
      if (!all) break;
    }
  }
  // The page's stream, made: the page becomes the model of the pages after
  // it when it is the one chosen; else it is compressed against the model.
  void Model(PageJobs::Job& j) {
    if (page_count_ - 1 != next_model_) {
      j.model = CurrentModel();
      return;
    }
    // The model itself is made when a page after it first needs it: a
    // document of one page (a short run's) never does.
    model_.reset();
    model_stream_ = j.content;
    model_pending_ = true;
    j.model = nullptr;  // itself from scratch
    next_model_ = kNoModel;
  }
  const std::shared_ptr<const pdf::StreamModel>& CurrentModel() {
    if (model_pending_) {
      model_ = std::make_shared<const pdf::StreamModel>(std::move(model_stream_));
      model_stream_.clear();
      model_pending_ = false;
    }
    return model_;
  }
  void WritePage(const PageJobs::Job& j) {
    // Pages that the model fits badly (another form) make a later page the
    // model. The pages are written in their order and a page kMostJobs
    // after this one is not begun yet, so which page that is depends on
    // the pages alone, not on the threads: the file is the same either way.
    if (j.model != nullptr && j.share < 0.5 && next_model_ == kNoModel)
      next_model_ = written_ + PageJobs::kMostJobs;
    ++written_;
    const int contents = NewObject();
    line_.clear();
    {
      pdf::Line l(line_);
      if (j.packed_ok) l << "<< /Length " << j.packed.size() << " /Filter /FlateDecode >>\nstream\n";
      else l << "<< /Length " << j.content.size() << " >>\nstream\n";
    }
    Write(line_);
    Write(j.packed_ok ? j.packed : j.content);
    Write("\nendstream\nendobj\n");
    const int page_obj = NewObject();
    line_.clear();
    {
      pdf::Line l(line_);
      l << "<< /Type /Page /Parent 2 0 R /MediaBox " << MediaBox(j.width, j.height) << " /Contents " << contents
        << " 0 R /Resources 3 0 R >>\nendobj\n";
    }
    Write(line_);
    pages_.Add(page_obj);
  }
  const std::string& MediaBox(int width, int height) {
    if (box_width_ != width || box_height_ != height || box_.empty()) {
      box_ = fmt::format(FMT_COMPILE("[0 0 {:.6g} {:.6g}]"), width * 0.072, height * 0.072);
      box_width_ = width;
      box_height_ = height;
    }
    return box_;
  }

  // The fonts and pictures of a page, numbered in the order they first come
  // in the document; the characters each font shows. last: the page before
  // (may be null), whose texts' characters are marked already.
  void Resolve(const Page& page, Resolved& r, const Page* last) {
    r.fonts.clear();
    r.pictures.clear();
    const size_t n = page.ops.size();
    const size_t last_n = last != nullptr ? last->ops.size() : 0;
    r.against = last;
    r.same.assign(last != nullptr ? n : 0, 0);
    for (size_t i = 0; i < n; ++i) {
      const PageOp& op = page.ops[i];
      if (last != nullptr && reusable(op)) {
        // One of the two is enough: a page that takes less from the page
        // before draws more, and makes the same bytes.
        if (i < last_n && same_op(op, last->ops[i]))
          r.same[i] = kSameHere;
        else if (last_n != n && i + last_n >= n && same_op(op, last->ops[i + last_n - n]))
          r.same[i] = kSameFromEnd;
      }
      if (const auto* t = std::get_if<TextRun>(&op)) {
        if (t->text.empty() || t->font.height <= 0) continue;
        const NamedFont& named = Named(t->font);
        r.fonts.emplace_back(named.f, named.index);
        if (named.index < 0) continue;
        // Most texts are the form's, the same as at the same place on the
        // page before: comparing them costs less than marking them again.
        if (last != nullptr && (r.same[i] & kSameHere) != 0) continue;
        const TextRun* before = i < last_n ? std::get_if<TextRun>(&last->ops[i]) : nullptr;
        if (before != nullptr && pdf::same_text(before->text, t->text) && pdf::same_text(before->font.face, t->font.face) &&
            before->font.weight == t->font.weight && before->font.height > 0)
          continue;
        std::array<bool, 256>& chars = fonts_[static_cast<size_t>(named.index)].chars;
        // Eight at a time: the loop's own steps cost more than a mark.
        const auto* c = reinterpret_cast<const unsigned char*>(t->text.data());
        const size_t cn = t->text.size();
        size_t k = 0;
        for (; k + 8 <= cn; k += 8)
          chars[c[k]] = chars[c[k + 1]] = chars[c[k + 2]] = chars[c[k + 3]] = chars[c[k + 4]] = chars[c[k + 5]] =
              chars[c[k + 6]] = chars[c[k + 7]] = true;
        for (; k < cn; ++k) chars[c[k]] = true;
      } else if (const auto* im = std::get_if<ImageOp>(&op)) {
        if (!im->bitmap || im->bitmap->width <= 0 || im->bitmap->height <= 0) continue;
        r.pictures.push_back(Picture(*im));
      }
    }
  }
  int FontIndex(const FontFace& f) {
    for (size_t i = 0; i < fonts_.size(); ++i)
      if (fonts_[i].face == &f) return static_cast<int>(i);
    fonts_.push_back({&f, {}});
    return static_cast<int>(fonts_.size() - 1);
  }
  // The face of a page font and its number, looked up once per font name
  // (a page names a handful of fonts many times over).
  const NamedFont& Named(const PageFont& font) {
    for (const NamedFont& n : named_)
      if (n.weight == font.weight && pdf::same_text(n.face, font.face)) return n;
    const FontFace& f = font_face(font.face, font.weight);
    NamedFont n{font.face, font.weight, &f, f.ft != nullptr ? FontIndex(f) : -1};
    if (named_.size() < kNamed) return named_.emplace_back(std::move(n));
    other_ = std::move(n);
    return other_;
  }
  // The number of a picture; a picture new to the document is written.
  int Picture(const ImageOp& im) {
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
      // Between two pages: the object goes into the file before the page's
      // content, so the pages before it are written out first.
      WriteOut(/*wait=*/true, /*all=*/true);
      const int obj = WriteImage(*im.bitmap);
      it = images_.emplace(im.bitmap.get(), UsedImage{pictures_++, obj, im.bitmap}).first;
    }
    return it->second.index;
  }

  // A picture's image object: of at most 256 colours (a logo's), its
  // colour indices over a palette of DeviceRGB (a third of the samples); else
  // the colours themselves. A picture is written once per document, so it
  // is worth compressing.
  int WriteImage(const Bitmap& b) {
    std::vector<uint32_t> palette;
    std::string samples, colour_space = "/DeviceRGB";
    if (palette_indices(b, &palette, &samples)) {
      colour_space = fmt::format("[/Indexed /DeviceRGB {} <", palette.size() - 1);
      for (uint32_t c : palette) colour_space += fmt::format("{:06X}", c);
      colour_space += ">]";
    } else {
      samples.reserve(static_cast<size_t>(b.width) * static_cast<size_t>(b.height) * 3);
      for (int y = 0; y < b.height; ++y) {
        const uint8_t* row = b.bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(b.stride);
        for (int x = 0; x < b.width; ++x) {
          samples += static_cast<char>(row[3 * x + 2]);
          samples += static_cast<char>(row[3 * x + 1]);
          samples += static_cast<char>(row[3 * x]);
        }
      }
    }
    std::string packed;
    if (!deflater_.Deflate(samples, packed)) packed.clear();
    const int obj = NewObject();
    Write(fmt::format(FMT_COMPILE("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace {} "
                      "/BitsPerComponent 8{} /Length {} >>\nstream\n"),
                      b.width, b.height, colour_space, packed.empty() ? "" : " /Filter /FlateDecode",
                      packed.empty() ? samples.size() : packed.size()));
    Write(packed.empty() ? samples : packed);
    Write("\nendstream\nendobj\n");
    return obj;
  }

  // A font's embedded file: the subset of the glyphs shown, and that
  // compressed (empty when compression fails). Reads only the font and its
  // file: fonts are made on threads of their own.
  struct FontFile {
    std::set<uint32_t> glyphs;
    std::string file, packed;
  };
  static FontFile MakeFontFile(const UsedFont& uf, Deflater& deflater) {
    const FontFace& f = *uf.face;
    FontFile out;
    for (int c = 0; c < 256; ++c)
      if (uf.chars[static_cast<size_t>(c)] && f.glyph[static_cast<size_t>(c)] != 0) out.glyphs.insert(f.glyph[static_cast<size_t>(c)]);
    Sfnt sfnt;
    if (sfnt.Load(f.file, f.index)) out.file = subset_font(sfnt, out.glyphs);
    if (!out.file.empty() && !deflater.Deflate(out.file, out.packed)) out.packed.clear();
    return out;
  }
  // Every font's file, in the order of fonts_: made on threads of their own
  // while the thread budget has cores to spare, the rest by Take (the
  // subsets and their compression are most of what a short run's end
  // costs); the same files either way. The threads start when the pages'
  // text is all known and run while the last pages are written out. A
  // thread a busy machine has not yet let begin when Take comes does not
  // hold Take up: Take makes that font itself, with the writer's compressor.
  class FontFiles {
   public:
    FontFiles(const std::vector<UsedFont>& fonts, Deflater lent)
        : fonts_(fonts), files_(fonts.size()), lent_(std::move(lent)) {
      // The last one is the writer's, with its compressor (a compressor of
      // its own costs a thread more page faults than the font does work).
      const size_t spare = thread_budget() > 1 ? thread_budget() - 1 : 0;
      for (size_t i = 0; i + 1 < fonts.size() && i < spare; ++i)
        ahead_.push_back(std::make_unique<HeadStart>([this, i] {
          try {
            if (i == 0) {  // the lent compressor serves this font alone, whoever makes it
              files_[i] = MakeFontFile(fonts_[i], lent_);
            } else if (std::this_thread::get_id() == taker_) {
              files_[i] = MakeFontFile(fonts_[i], *taker_deflater_);
            } else {
              Deflater own;
              files_[i] = MakeFontFile(fonts_[i], own);
            }
          } catch (...) {
            std::lock_guard<std::mutex> lock(mu_);
            if (!failure_) failure_ = std::current_exception();  // thrown again by Take, as without threads
          }
        }));
    }
    ~FontFiles() {
      // The threads' work refers to this object: it must be over (each font
      // is still made once, by whoever comes first).
      for (auto& a : ahead_) a->Need();
    }
    FontFiles(const FontFiles&) = delete;
    FontFiles& operator=(const FontFiles&) = delete;
    std::vector<FontFile> Take(Deflater& deflater) {
      taker_deflater_ = &deflater;
      taker_ = std::this_thread::get_id();  // before any Need, which is what lets the work see it
      for (size_t i = ahead_.size(); i < fonts_.size(); ++i) files_[i] = MakeFontFile(fonts_[i], deflater);
      for (auto& a : ahead_) a->Need();
      if (failure_) std::rethrow_exception(failure_);
      return std::move(files_);
    }

   private:
    const std::vector<UsedFont>& fonts_;
    std::vector<FontFile> files_;
    Deflater lent_;  // the first font's
    std::vector<std::unique_ptr<HeadStart>> ahead_;
    std::atomic<std::thread::id> taker_{};  // the thread in Take, and its compressor
    Deflater* taker_deflater_ = nullptr;
    std::mutex mu_;
    std::exception_ptr failure_;
  };

  int WriteFont(const UsedFont& uf, const FontFile& ff) {
    const FontFace& f = *uf.face;
    const std::set<uint32_t>& glyphs = ff.glyphs;
    const std::string& file = ff.file;
    std::string ps = FT_Get_Postscript_Name(f.ft) ? FT_Get_Postscript_Name(f.ft) : f.family;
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
      const std::string& packed = ff.packed;
      Write(fmt::format(FMT_COMPILE("<< /Length {} /Length1 {}{} >>\nstream\n"), packed.empty() ? file.size() : packed.size(),
                        file.size(), packed.empty() ? "" : " /Filter /FlateDecode"));
      Write(packed.empty() ? file : packed);
      Write("\nendstream\nendobj\n");
    }
    const FT_Face ft = f.ft;
    const double k = 1000.0 / (ft->units_per_EM > 0 ? ft->units_per_EM : 1000);
    const int desc = NewObject();
    std::string d = fmt::format(FMT_COMPILE(
        "<< /Type /FontDescriptor /FontName /{} /Flags 32 /FontBBox [{} {} {} {}] /ItalicAngle 0 /Ascent {} "
        "/Descent {} /CapHeight {} /StemV {}"),
        name, std::lround(static_cast<double>(ft->bbox.xMin) * k), std::lround(static_cast<double>(ft->bbox.yMin) * k),
        std::lround(static_cast<double>(ft->bbox.xMax) * k), std::lround(static_cast<double>(ft->bbox.yMax) * k), std::lround(f.ascent * 1000), -std::lround(f.descent * 1000),
        std::lround(f.ascent * 700), (ft->style_flags & FT_STYLE_FLAG_BOLD) ? 140 : 80);
    if (file_obj != 0) d += fmt::format(FMT_COMPILE(" /FontFile2 {} 0 R"), file_obj);
    Write(d + " >>\nendobj\n");
    const int cmap = WriteStream(to_unicode_cmap(uf.chars), "");
    const int font = NewObject();
    std::string widths;
    for (int c = 32; c < 256; ++c) widths += fmt::format(FMT_COMPILE("{} "), std::lround(f.advance[static_cast<size_t>(c)] * 1000));
    Write(fmt::format(FMT_COMPILE("<< /Type /Font /Subtype /TrueType /BaseFont /{} /FirstChar 32 /LastChar 255 /Widths [{}] "
                      "/Encoding /WinAnsiEncoding /FontDescriptor {} 0 R /ToUnicode {} 0 R >>\nendobj\n"),
                      name, widths, desc, cmap));
    return font;
  }

  // A stream object of its own: deflated when that is smaller, extra
  // entries given in front of its length. Its number.
  // packed_already: data compressed before (at build time), when not empty.
  int WriteStream(const std::string& data, const std::string& extra, bool deflate = true,
                  std::string_view packed_already = {}) {
    const int obj = NewObject();
    std::string packed(packed_already);
    if (!deflate || (packed.empty() && !deflater_.Deflate(data, packed)) || packed.size() >= data.size()) packed.clear();
    Write(fmt::format(FMT_COMPILE("<< {}/Length {}{} >>\nstream\n"), extra,
                      packed.empty() ? data.size() : packed.size(), packed.empty() ? "" : " /Filter /FlateDecode"));
    Write(packed.empty() ? data : packed);
    Write("\nendstream\nendobj\n");
    return obj;
  }
  // The document information, the XMP metadata and, when the sRGB profile
  // is there, the output intent; the entries they add to the catalogue.
  std::string WriteArchiveObjects() {
    const std::time_t when = document_time();
    const std::string producer = std::string("ech35 ") + ECH35_PRODUCT_VERSION;
    const std::string title = title_.empty() ? std::string("ech35") : title_;
    const std::string profile = read_profile_file(kSrgbProfilePath);
    const bool pdfa = !profile.empty();
    std::string entries;
    // XMP is not compressed: a reader of the file finds it as it is.
    const int metadata = WriteStream(xmp_packet(title, producer, when, pdfa), "/Type /Metadata /Subtype /XML ", false);
    entries += fmt::format(" /Metadata {} 0 R", metadata);
    if (pdfa) {
      const int icc = WriteStream(profile, "/N 3 ", true, built_packed_profile(profile));
      const int intent = NewObject();
      Write(fmt::format("<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1) "
                        "/RegistryName (http://www.color.org) /Info (sRGB IEC61966-2.1) /DestOutputProfile {} 0 R >>\n"
                        "endobj\n",
                        icc));
      entries += fmt::format(" /OutputIntents [{} 0 R]", intent);
    }
    info_ = NewObject();
    Write(fmt::format("<< /Title {} /Creator {} /Producer {} /CreationDate ({}) >>\nendobj\n", pdf_text_string(title),
                      pdf_text_string("ech35"), pdf_text_string(producer), pdf_date(when)));
    id_.Add(title);
    id_.Add(pdf_date(when));
    offsets_.ForEach([&](int64_t o) { id_.Add(std::string_view(reinterpret_cast<const char*>(&o), sizeof o)); });
    return entries;
  }
  std::string Identifier() const { return id_.Hex(); }

 public:
  void SetTitle(std::string_view utf8) override { title_.assign(utf8); }

 private:
  std::string title_;  // UTF-8
  int info_ = 0;
  IdHash id_;
  std::string path_;
  AtomicFile out_;  // the file appears whole at Finish, or not at all
  bool started_ = false;
  long offset_ = 0;
  pdf::ObjectOffsets offsets_;
  pdf::PageNumbers pages_;
  uint64_t page_count_ = 0;  // pages begun
  uint64_t written_ = 0;     // pages written out
  static constexpr uint64_t kNoModel = ~uint64_t{0};
  uint64_t next_model_ = 0;  // the page (from 0) that becomes the model
  std::shared_ptr<const pdf::StreamModel> model_;
  std::string model_stream_;    // the stream of the model page, until the model is made
  bool model_pending_ = false;  // model_stream_ holds it
  std::shared_ptr<const Page> last_page_;  // the page before, when it was given to keep
  unsigned threads_;                    // making and compressing the pages' content streams
  std::unique_ptr<PageJobs> jobs_;      // the pages waiting to be written (from Start on)
  PageEncoder encoder_;                 // the streams of pages given by reference
  std::string line_;                    // an object's first lines
  Deflater deflater_;                   // pictures and fonts
  std::string box_;                     // MediaBox's, for box_width_ x box_height_
  int box_width_ = 0, box_height_ = 0;
  static constexpr size_t kNamed = 16;  // font names remembered at most
  std::vector<NamedFont> named_;
  NamedFont other_{};                   // a font name beyond those
  std::vector<UsedFont> fonts_;
  std::map<const Bitmap*, UsedImage> images_;  // several bitmaps may share a picture
  int pictures_ = 0;
};

}  // namespace

std::unique_ptr<PageOutput> make_pdf_writer(const std::string& path, FileSystem& fs, int threads,
                                            FileBatch* staged) {
  auto w = std::make_unique<PdfWriter>(path, fs, threads);
  w->StageInto(staged);
  return w;
}

}  // namespace ech35
