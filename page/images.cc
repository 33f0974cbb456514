#include "page/images.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_STDIO_WARNINGS
#include <stb/stb_image.h>

namespace {
// PNG output deflated by zlib: smaller than stb's own deflate.
unsigned char* zlib_compress_for_png(unsigned char* data, int len, int* out_len, int quality) {
  uLongf n = compressBound(static_cast<uLong>(len));
  auto* out = static_cast<unsigned char*>(std::malloc(n));
  if (out == nullptr) return nullptr;
  if (compress2(out, &n, data, static_cast<uLong>(len), quality > 9 ? 9 : quality) != Z_OK) {
    std::free(out);
    return nullptr;
  }
  *out_len = static_cast<int>(n);
  return out;
}
}  // namespace
#define STBIW_ZLIB_COMPRESS zlib_compress_for_png
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

#include "base/i18n.h"

namespace ech35 {
namespace {

std::shared_ptr<Bitmap> new_bitmap(int w, int h) {
  auto b = std::make_shared<Bitmap>();
  b->width = w;
  b->height = h;
  b->stride = (w * 3 + 3) & ~3;
  b->bgr.assign(static_cast<size_t>(b->stride) * static_cast<size_t>(h), 0);
  return b;
}

struct CacheKey {
  std::string file;
  PageRect box;
  bool operator<(const CacheKey& o) const {
    return std::tie(file, box.x, box.y, box.w, box.h) < std::tie(o.file, o.box.x, o.box.y, o.box.w, o.box.h);
  }
};
struct CacheEntry {
  int64_t mtime_ns = 0;
  int64_t size = 0;
  FittedPicture picture;
};

std::mutex cache_mu;
std::map<CacheKey, CacheEntry> cache;
constexpr size_t kCacheLimit = 64;

bool read_whole(const std::string& file, int64_t size, std::string* out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out->resize(static_cast<size_t>(size));
  in.read(out->data(), size);
  out->resize(static_cast<size_t>(in.gcount()));
  return true;
}

// A PNG file's chunks each lie within its bytes. The decoder trusts a
// chunk's length and reserves that much before reading it: a 5 KB file that
// says 3 GB would have it reserve 3 GB.
bool png_chunks_whole(std::string_view b) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (b.size() < 8 || b.compare(0, 8, kSignature, 8) != 0) return true;  // not a PNG
  size_t at = 8;
  while (at + 12 <= b.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(b.data() + at);
    const uint64_t len = (uint64_t{p[0]} << 24) | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 8) | p[3];
    if (len > b.size() - at - 12) return false;
    if (std::memcmp(p + 4, "IEND", 4) == 0) return true;
    at += 12 + static_cast<size_t>(len);
  }
  return false;
}

// A JPEG file's Huffman tables each hold at most the 256 codes a table has
// room for, within their segment. The decoder adds up a table's counts and
// writes that many codes into its table of 256 unchecked. The walk finds
// every table the decoder could reach: like the decoder it starts at any
// 0xFF, steps over other bytes one at a time and over fill bytes, and skips
// a segment by its length only where the decoder does.
bool jpeg_tables_sound(std::string_view s) {
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  if (n < 2 || b[0] != 0xFF) return true;  // not a JPEG
  size_t at = 0;
  while (at < n) {
    if (b[at] != 0xFF) {
      ++at;
      continue;
    }
    while (at < n && b[at] == 0xFF) ++at;  // fill bytes
    if (at >= n) return true;
    const uint8_t m = b[at++];
    const bool has_length = (m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xDF) || (m >= 0xE0 && m <= 0xEF) ||
                            m == 0xFE;
    if (!has_length) continue;
    if (n - at < 2) return m != 0xC4;
    const size_t len = static_cast<size_t>(b[at] << 8 | b[at + 1]);
    if (m == 0xC4) {  // define Huffman tables: class and number, 16 counts, the codes
      if (len < 2 || len > n - at) return false;
      size_t p = at + 2;
      const size_t end = at + len;
      while (p < end) {
        if (end - p < 17) return false;
        size_t codes = 0;
        for (size_t i = 1; i <= 16; ++i) codes += b[p + i];
        if (codes > 256 || codes > end - p - 17) return false;
        p += 17 + codes;
      }
    }
    at += len < 2 ? 2 : len;
  }
  return true;
}

}  // namespace

std::shared_ptr<const Bitmap> decode_picture(std::string_view bytes, std::string* why) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(kMaxPictureFileBytes) ||
      bytes.size() > static_cast<size_t>(INT32_MAX))
    return nullptr;
  if (!png_chunks_whole(bytes) || !jpeg_tables_sound(bytes)) return nullptr;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  int64_t w64 = 0, h64 = 0;
  int n = 0;
  {
    int iw = 0, ih = 0;
    if (stbi_info_from_memory(data, len, &iw, &ih, &n)) {
      w64 = iw;
      h64 = ih;
    } else if (bytes.size() >= 24 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) &&
               bytes.substr(12, 4) == "IHDR") {
      // The decoder refuses sizes past its own bound without a word: the
      // header's size is read here so that the picture is reported as too large.
      auto be32 = [&](size_t at) {
        const auto* u = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
        return static_cast<int64_t>(uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3]);
      };
      w64 = be32(16);
      h64 = be32(20);
      if (w64 <= kMaxPicturePixels && h64 <= kMaxPicturePixels && w64 * h64 <= kMaxPicturePixels)
        return nullptr;  // refused for another reason
    }
  }
  if (w64 <= 0 || h64 <= 0) return nullptr;
  if (w64 > kMaxPicturePixels || h64 > kMaxPicturePixels || w64 * h64 > kMaxPicturePixels) {
    if (why != nullptr)
      *why = fmt::format("{} x {} pixels, more than the {} pixels a picture may have", w64, h64, kMaxPicturePixels);
    return nullptr;
  }
  const int w = static_cast<int>(w64), h = static_cast<int>(h64);
  int dw = 0, dh = 0;
  unsigned char* px = stbi_load_from_memory(data, len, &dw, &dh, &n, 4);
  if (px == nullptr) return nullptr;
  if (dw != w || dh != h) {  // the header said otherwise: not trusted
    stbi_image_free(px);
    return nullptr;
  }
  auto b = new_bitmap(w, h);
  for (int y = 0; y < h; ++y) {
    const unsigned char* src = px + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
    uint8_t* dst = b->bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(b->stride);
    for (int x = 0; x < w; ++x) {
      const unsigned a = src[4 * x + 3];
      auto over_white = [a](unsigned c) { return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255); };
      dst[3 * x] = over_white(src[4 * x + 2]);
      dst[3 * x + 1] = over_white(src[4 * x + 1]);
      dst[3 * x + 2] = over_white(src[4 * x]);
    }
  }
  stbi_image_free(px);
  return b;
}

namespace {

// The picture of a regular file, read whole and decoded; nullptr and why
// when it cannot be drawn.
std::shared_ptr<const Bitmap> read_picture(const std::string& file, const struct stat& st, std::string* why) {
  if (st.st_size == 0) {
    *why = tr("the file is empty");
    return nullptr;
  }
  if (st.st_size > kMaxPictureFileBytes) {
    *why = trf("{} bytes, more than the {} a picture file may have", st.st_size, kMaxPictureFileBytes);
    return nullptr;
  }
  std::string bytes;
  errno = 0;
  if (!read_whole(file, st.st_size, &bytes)) {
    *why = errno != 0 ? std::string(std::strerror(errno)) : std::string(tr("the file cannot be read"));
    return nullptr;
  }
  auto b = decode_picture(bytes, why);
  if (!b && why->empty()) *why = tr("it is not a picture that can be read (PNG, JPEG, BMP or GIF), or it is damaged or cut short");
  return b;
}

struct CheckEntry {
  int64_t mtime_ns = 0, size = 0;
  PictureCheck check;
};
std::map<std::string, CheckEntry> checks;  // under cache_mu

int64_t mtime_of(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A picture that check_picture decoded, kept for the load_picture that
// usually comes next (a run checks an invoice's logo, then its page draws
// it), so that the file is decoded once, not twice. The load takes it; a
// few are kept, none of more pixels than kDecodedPixels.
struct Decoded {
  std::string file;
  int64_t mtime_ns = 0, size = 0;
  std::shared_ptr<const Bitmap> bitmap;
};
std::deque<Decoded> decoded;  // under cache_mu
constexpr size_t kDecodedLimit = 4;
constexpr int64_t kDecodedPixels = 4 << 20;

void keep_decoded(const std::string& file, const struct stat& st, std::shared_ptr<const Bitmap> b) {
  if (static_cast<int64_t>(b->width) * b->height > kDecodedPixels) return;
  std::lock_guard<std::mutex> lock(cache_mu);
  if (decoded.size() >= kDecodedLimit) decoded.pop_front();
  decoded.push_back({file, mtime_of(st), static_cast<int64_t>(st.st_size), std::move(b)});
}

// The picture of file as check_picture decoded it, when the file is still
// the one it decoded; nullptr otherwise.
std::shared_ptr<const Bitmap> take_decoded(const std::string& file, const struct stat& st) {
  std::lock_guard<std::mutex> lock(cache_mu);
  for (auto it = decoded.begin(); it != decoded.end(); ++it) {
    if (it->file != file) continue;
    std::shared_ptr<const Bitmap> b;
    if (it->mtime_ns == mtime_of(st) && it->size == static_cast<int64_t>(st.st_size)) b = std::move(it->bitmap);
    decoded.erase(it);
    return b;
  }
  return nullptr;
}

}  // namespace

PictureCheck check_picture(const std::string& file) {
  PictureCheck c;
  struct stat st {};
  if (file.empty()) return c;
  if (::stat(file.c_str(), &st) != 0) {
    // Nothing under the name is no picture to draw; anything else that keeps
    // the name from being looked at is.
    if (errno != ENOENT && errno != ENOTDIR) {
      c.exists = true;
      c.problem = std::strerror(errno);
    }
    return c;
  }
  c.exists = true;
  if (S_ISDIR(st.st_mode)) {
    c.problem = tr("it is a folder");
    return c;
  }
  if (!S_ISREG(st.st_mode)) {
    c.problem = tr("it is not a regular file (a FIFO, a device or a socket)");
    return c;
  }
  const int64_t mtime = mtime_of(st);
  {
    std::lock_guard<std::mutex> lock(cache_mu);
    auto it = checks.find(file);
    if (it != checks.end() && it->second.mtime_ns == mtime && it->second.size == st.st_size) return it->second.check;
  }
  if (auto b = read_picture(file, st, &c.problem)) keep_decoded(file, st, std::move(b));
  std::lock_guard<std::mutex> lock(cache_mu);
  if (checks.size() >= kCacheLimit) checks.clear();
  checks[file] = CheckEntry{mtime, static_cast<int64_t>(st.st_size), c};
  return c;
}

FittedPicture load_picture(const std::string& file, const PageRect& box) {
  struct stat st {};
  if (file.empty() || box.w <= 0 || box.h <= 0 || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const int64_t mtime = mtime_of(st);
  const CacheKey key{file, box};
  {
    std::lock_guard<std::mutex> lock(cache_mu);
    auto it = cache.find(key);
    if (it != cache.end() && it->second.mtime_ns == mtime && it->second.size == st.st_size) return it->second.picture;
  }
  FittedPicture fitted;
  std::string why;
  std::shared_ptr<const Bitmap> b = take_decoded(file, st);
  if (!b) b = read_picture(file, st, &why);
  if (b) {
    fitted.dest = fit_image(box, b->width, b->height);
    const int tw = std::max(1, static_cast<int>(std::lround(fitted.dest.w * (kLogoDpi / 1000.0))));
    const int th = std::max(1, static_cast<int>(std::lround(fitted.dest.h * (kLogoDpi / 1000.0))));
    fitted.bitmap = quantise_bitmap(b->width > tw && b->height > th ? scale_bitmap(*b, tw, th) : b, kLogoColours);
  }
  std::lock_guard<std::mutex> lock(cache_mu);
  if (cache.size() >= kCacheLimit) cache.clear();
  cache[key] = CacheEntry{mtime, static_cast<int64_t>(st.st_size), fitted};
  return fitted;
}

PageRect fit_image(const PageRect& box, int w, int h) {
  if (w <= 0 || h <= 0 || box.w <= 0 || box.h <= 0) return {box.x, box.y, 0, 0};
  const double sx = static_cast<double>(box.w) / w;
  const double sy = static_cast<double>(box.h) / h;
  const double s = sx < sy ? sx : sy;
  const int fw = static_cast<int>(std::lround(w * s));
  const int fh = static_cast<int>(std::lround(h * s));
  return {box.x + (box.w - fw) / 2, box.y + (box.h - fh) / 2, fw, fh};
}

std::shared_ptr<const Bitmap> scale_bitmap(const Bitmap& b, int w, int h) {
  auto out = new_bitmap(w, h);
  stbir_resize_uint8(b.bgr.data(), b.width, b.height, b.stride, out->bgr.data(), w, h, out->stride, 3);
  return out;
}

std::string encode_png(const Bitmap& b) {
  // stb writes R, G, B in that order: the rows are turned from B, G, R.
  std::vector<uint8_t> rgb(static_cast<size_t>(b.width) * 3 * static_cast<size_t>(b.height));
  for (int y = 0; y < b.height; ++y) {
    const uint8_t* s = b.bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(b.stride);
    uint8_t* d = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(b.width) * 3;
    for (int x = 0; x < b.width; ++x) {
      d[3 * x] = s[3 * x + 2];
      d[3 * x + 1] = s[3 * x + 1];
      d[3 * x + 2] = s[3 * x];
    }
  }
  int len = 0;
  unsigned char* png = stbi_write_png_to_mem(rgb.data(), b.width * 3, b.width, b.height, 3, &len);
  if (png == nullptr) return {};
  std::string out(reinterpret_cast<const char*>(png), static_cast<size_t>(len));
  std::free(png);
  return out;
}

namespace {

uint32_t pixel_at(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16; }

// The colours of a bitmap (0x00RRGGBB as a DIB's colour table holds them:
// blue in the low byte) with the pixels of each, in ascending order; counts
// no further than limit + 1 colours.
std::vector<std::pair<uint32_t, uint32_t>> colours_of(const Bitmap& b, size_t limit) {
  std::unordered_map<uint32_t, uint32_t> seen;
  for (int y = 0; y < b.height; ++y) {
    const uint8_t* row = b.bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(b.stride);
    uint32_t last = 0xFFFFFFFF;
    uint32_t* count = nullptr;
    for (int x = 0; x < b.width; ++x) {
      const uint32_t c = pixel_at(row + 3 * x);
      if (c != last || count == nullptr) {
        count = &seen[c];
        last = c;
        if (seen.size() > limit) return {seen.begin(), seen.end()};
      }
      ++*count;
    }
  }
  std::vector<std::pair<uint32_t, uint32_t>> out(seen.begin(), seen.end());
  std::sort(out.begin(), out.end());
  return out;
}

int channel(uint32_t c, int k) { return static_cast<int>((c >> (8 * k)) & 0xFF); }

}  // namespace

std::shared_ptr<const Bitmap> quantise_bitmap(const std::shared_ptr<const Bitmap>& b, int colours) {
  if (!b || colours < 2) return b;
  auto hist = colours_of(*b, static_cast<size_t>(colours));
  if (hist.size() <= static_cast<size_t>(colours)) return b;
  hist = colours_of(*b, SIZE_MAX);  // every colour, in order
  // Median cut: groups [from, to) of hist; the group with the widest channel
  // is split at the median of its pixels along it.
  struct Group {
    size_t from, to;
    int channel, range;
  };
  auto measure = [&](size_t from, size_t to) {
    Group g{from, to, 0, -1};
    for (int k = 0; k < 3; ++k) {
      int lo = 255, hi = 0;
      for (size_t i = from; i < to; ++i) {
        lo = std::min(lo, channel(hist[i].first, k));
        hi = std::max(hi, channel(hist[i].first, k));
      }
      if (hi - lo > g.range) g = {from, to, k, hi - lo};
    }
    return g;
  };
  std::vector<Group> groups{measure(0, hist.size())};
  while (groups.size() < static_cast<size_t>(colours)) {
    size_t widest = 0;
    for (size_t i = 1; i < groups.size(); ++i)
      if (groups[i].range > groups[widest].range) widest = i;
    const Group g = groups[widest];
    if (g.range <= 0 || g.to - g.from < 2) break;
    const auto by_channel = [&](const auto& a, const auto& c) {
      return channel(a.first, g.channel) < channel(c.first, g.channel);
    };
    std::stable_sort(hist.begin() + static_cast<std::ptrdiff_t>(g.from),
                     hist.begin() + static_cast<std::ptrdiff_t>(g.to), by_channel);
    uint64_t total = 0;
    for (size_t i = g.from; i < g.to; ++i) total += hist[i].second;
    uint64_t run = 0;
    size_t cut = g.from + 1;
    for (size_t i = g.from; i + 1 < g.to; ++i) {
      run += hist[i].second;
      cut = i + 1;
      if (2 * run >= total) break;
    }
    groups[widest] = measure(g.from, cut);
    groups.push_back(measure(cut, g.to));
  }
  std::unordered_map<uint32_t, uint32_t> mapped;
  for (const Group& g : groups) {
    uint64_t sum[3] = {0, 0, 0}, n = 0;
    for (size_t i = g.from; i < g.to; ++i) {
      for (int k = 0; k < 3; ++k) sum[k] += static_cast<uint64_t>(channel(hist[i].first, k)) * hist[i].second;
      n += hist[i].second;
    }
    uint32_t mean = 0;
    for (int k = 0; k < 3; ++k) mean |= static_cast<uint32_t>((sum[k] + n / 2) / n) << (8 * k);
    for (size_t i = g.from; i < g.to; ++i) mapped[hist[i].first] = mean;
  }
  auto out = new_bitmap(b->width, b->height);
  for (int y = 0; y < b->height; ++y) {
    const uint8_t* s = b->bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(b->stride);
    uint8_t* d = out->bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(out->stride);
    for (int x = 0; x < b->width; ++x) {
      const uint32_t c = mapped[pixel_at(s + 3 * x)];
      d[3 * x] = static_cast<uint8_t>(c & 0xFF);
      d[3 * x + 1] = static_cast<uint8_t>((c >> 8) & 0xFF);
      d[3 * x + 2] = static_cast<uint8_t>((c >> 16) & 0xFF);
    }
  }
  return out;
}

bool palette_indices(const Bitmap& b, std::vector<uint32_t>* colours, std::string* indices) {
  const auto counted = colours_of(b, 256);
  if (counted.size() > 256) return false;
  colours->clear();
  std::unordered_map<uint32_t, uint8_t> index;
  for (const auto& [c, pixels] : counted) {
    index[c] = static_cast<uint8_t>(colours->size());
    colours->push_back(c);
  }
  indices->resize(static_cast<size_t>(b.width) * static_cast<size_t>(b.height));
  char* d = indices->data();
  for (int y = 0; y < b.height; ++y) {
    const uint8_t* s = b.bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(b.stride);
    uint32_t last = 0xFFFFFFFF;
    char value = 0;
    for (int x = 0; x < b.width; ++x) {
      const uint32_t c = pixel_at(s + 3 * x);
      if (c != last) {
        value = static_cast<char>(index[c]);
        last = c;
      }
      *d++ = value;
    }
  }
  return true;
}

std::string encode_dib(const Bitmap& b, const PageRect& dest) {
  std::vector<uint32_t> palette;
  std::string indices;
  const bool indexed = palette_indices(b, &palette, &indices);
  const int bits = !indexed ? 24 : palette.size() <= 2 ? 1 : palette.size() <= 16 ? 4 : 8;
  const size_t table = bits <= 8 ? size_t{1} << bits : 0;
  const size_t stride = ((static_cast<size_t>(b.width) * static_cast<size_t>(bits) + 31) / 32) * 4;
  const size_t image = stride * static_cast<size_t>(b.height);
  std::string out;
  out.reserve(40 + 4 * table + image);
  auto u16 = [&](uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  // Pixels per metre of the rectangle (a metre is 39,370 thousandths of an inch).
  auto per_metre = [](int pixels, int thousandths) {
    return thousandths > 0 ? static_cast<uint32_t>(std::lround(pixels * 39370.08 / thousandths)) : 0u;
  };
  u32(40);
  u32(static_cast<uint32_t>(b.width));
  u32(static_cast<uint32_t>(b.height));  // positive: the rows bottom-up
  u16(1);
  u16(static_cast<uint32_t>(bits));
  u32(0);  // BI_RGB
  u32(static_cast<uint32_t>(image));
  u32(per_metre(b.width, dest.w));
  u32(per_metre(b.height, dest.h));
  u32(static_cast<uint32_t>(table));  // the table's size said, not left to be inferred (libwmf needs it)
  u32(0);
  for (size_t i = 0; i < table; ++i) u32(i < palette.size() ? palette[i] : 0);
  const size_t rows_at = out.size();
  out.resize(rows_at + image, '\0');
  for (int y = 0; y < b.height; ++y) {
    auto* d = reinterpret_cast<uint8_t*>(out.data() + rows_at + static_cast<size_t>(b.height - 1 - y) * stride);
    if (bits == 24) {
      std::memcpy(d, b.bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(b.stride),
                  static_cast<size_t>(b.width) * 3);
      continue;
    }
    const auto* s =
        reinterpret_cast<const uint8_t*>(indices.data()) + static_cast<size_t>(y) * static_cast<size_t>(b.width);
    for (int x = 0; x < b.width; ++x) {
      const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
      d[bit / 8] = static_cast<uint8_t>(d[bit / 8] | (s[x] << (8 - bits - static_cast<int>(bit % 8))));
    }
  }
  return out;
}

}  // namespace ech35
