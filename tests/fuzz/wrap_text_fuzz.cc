// The free-text line splitter: every line fits the width unless it is one
// character wider than the width, and no character but blanks and line ends
// is lost, moved or made up.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "page/fonts.h"
#include "report/report_engine.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ech35;
  if (size < 4) return 0;
  const int height = 1 + (data[0] | (data[1] << 8)) % 1000;
  const int width = (data[2] | (data[3] << 8)) % 12000;
  const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  const FontFace& face = font_face(data[0] & 1 ? "Garamond" : "Arial", data[1] & 1 ? 700 : 400);
  const auto lines = wrap_text(text, face, height, width);
  auto kept = [](std::string_view s) {
    std::string out;
    for (char c : s)
      if (c != ' ' && c != '\r' && c != '\n') out += c;
    return out;
  };
  std::string joined;
  for (const auto& l : lines) {
    FUZZ_CHECK(l.find_first_of("\r\n") == std::string::npos, "a line holds a line end");
    FUZZ_CHECK(face.width(l, height) <= width + 1e-6 * (width + 1) || l.size() == 1,
               "a line of %zu characters is %.1f wide in %d", l.size(), face.width(l, height), width);
    joined += kept(l);
  }
  FUZZ_CHECK(joined == kept(text), "characters lost or added (%zu kept, %zu given)", joined.size(),
             kept(text).size());
  return 0;
}
