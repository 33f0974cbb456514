// The picture decoder on any bytes: it decodes within its pixel limit or
// declines, and a bitmap it gives is whole.
#include <cstdint>
#include <string_view>

#include "page/images.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ech35;
  const auto b = decode_picture(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!b) return 0;
  FUZZ_CHECK(b->width > 0 && b->height > 0, "%d x %d", b->width, b->height);
  FUZZ_CHECK(static_cast<int64_t>(b->width) * b->height <= kMaxPicturePixels, "%d x %d", b->width, b->height);
  FUZZ_CHECK(b->bgr.size() == static_cast<size_t>(b->stride) * static_cast<size_t>(b->height), "rows");
  return 0;
}
