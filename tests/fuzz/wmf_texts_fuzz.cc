// The page-image reader as `ech35 inspect` uses it: any bytes are read or
// refused with one line, and every text read converts to UTF-8.
#include <cstdint>
#include <string_view>

#include "base/cp1252.h"
#include "render/wmf.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ech35;
  WmfReader reader;
  Page page;
  const Status st = reader.Read(std::string_view(reinterpret_cast<const char*>(data), size), &page);
  if (!st.ok()) {
    FUZZ_CHECK(!st.message().empty() && st.message().find('\n') == std::string::npos, "%s", st.message().c_str());
    return 0;
  }
  FUZZ_CHECK(page.width >= 1 && page.height >= 1 && page.width <= 200000 && page.height <= 200000, "%d x %d",
             page.width, page.height);
  size_t chars = 0;
  for (const auto& op : page.ops)
    if (const auto* t = std::get_if<TextRun>(&op)) chars += to_utf8(t->text).size() + to_utf8(t->font.face).size();
  FUZZ_CHECK(chars <= 4 * size, "%zu characters from %zu bytes", chars, size);
  return 0;
}
