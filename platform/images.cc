/*
 * Decodes picture files into BGR bitmaps and works out where a picture sits in a box. load_image
 * checks the file's status, looks in a process-wide cache under a mutex, and decodes on a miss.
 * Bitmaps are shared and const, so one stays valid for its holders after the cache drops it.
 */
#include "platform/images.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_NO_STDIO_WARNINGS
#include <stb/stb_image.h>

namespace ech35 {
namespace {

struct CacheEntry {
  int64_t mtime_ns = 0;
  int64_t size = 0;
  std::shared_ptr<const Bitmap> bitmap;
};

std::mutex cache_mu;
std::map<std::string, CacheEntry> cache;
constexpr size_t kCacheLimit = 64;

std::shared_ptr<const Bitmap> decode(const std::string& file) {
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(file.c_str(), &w, &h, &n, 3);
  if (px == nullptr) return nullptr;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    stbi_image_free(px);
    return nullptr;
  }
  auto b = std::make_shared<Bitmap>();
  b->width = w;
  b->height = h;
  // Rows are padded to a multiple of four bytes: a width of 5 has 15 bytes of pixels and a stride
  // of 16.
  b->stride = (w * 3 + 3) & ~3;
  b->bgr.assign(static_cast<size_t>(b->stride) * static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    const unsigned char* src = px + static_cast<size_t>(y) * static_cast<size_t>(w) * 3;
    uint8_t* dst = b->bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(b->stride);
    for (int x = 0; x < w; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  stbi_image_free(px);
  return b;
}

}  // namespace

std::shared_ptr<const Bitmap> load_image(const std::string& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  {
    std::lock_guard<std::mutex> lock(cache_mu);
    auto it = cache.find(file);
    if (it != cache.end() && it->second.mtime_ns == mtime && it->second.size == st.st_size) return it->second.bitmap;
  }
  // Decoded without the lock: two threads that miss together may both decode the file, and the
  // later entry stays.
  auto bitmap = decode(file);
  std::lock_guard<std::mutex> lock(cache_mu);
  if (cache.size() >= kCacheLimit) cache.clear();
  // A null result is kept too, so a file that does not decode is not tried again until its time or
  // size changes.
  cache[file] = CacheEntry{mtime, static_cast<int64_t>(st.st_size), bitmap};
  return bitmap;
}

PageRect fit_image(const PageRect& box, int w, int h) {
  if (w <= 0 || h <= 0 || box.w <= 0 || box.h <= 0) return {box.x, box.y, 0, 0};
  const double sx = static_cast<double>(box.w) / w;
  const double sy = static_cast<double>(box.h) / h;
  // The smaller scale fits both ways: 200 x 100 in a 100 x 100 box gives 0.5, so 100 x 50, placed
  // 25 down.
  const double s = sx < sy ? sx : sy;
  const int fw = static_cast<int>(std::lround(w * s));
  const int fh = static_cast<int>(std::lround(h * s));
  return {box.x + (box.w - fw) / 2, box.y + (box.h - fh) / 2, fw, fh};
}

}  // namespace ech35
