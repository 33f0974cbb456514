// The head of a request to the browser page's server: any bytes are a
// request with a method, a path and headers, or a refusal with its status;
// nothing else escapes.
#include <cstdint>
#include <string>
#include <string_view>

#include "preview/http_server.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ech35;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t end = http_head_end(bytes);
  if (end == std::string_view::npos) return 0;
  FUZZ_CHECK(end <= size, "head end %zu past %zu bytes", end, size);
  HttpLimits limits;
  limits.body_bytes = 4096;
  const HttpHead h = parse_http_head(bytes.substr(0, end), limits);
  if (h.refused != 0) {
    FUZZ_CHECK(h.refused == 400 || h.refused == 413 || h.refused == 431 || h.refused == 501, "status %d",
               h.refused);
    return 0;
  }
  FUZZ_CHECK(!h.request.method.empty(), "%s", "no method");
  FUZZ_CHECK(!h.request.path.empty() && h.request.path[0] == '/', "path %s", h.request.path.c_str());
  FUZZ_CHECK(h.request.path.find('?') == std::string::npos, "query left in %s", h.request.path.c_str());
  FUZZ_CHECK(h.body_length <= limits.body_bytes, "body of %zu bytes", h.body_length);
  for (const auto& [name, value] : h.request.headers) {
    FUZZ_CHECK(!name.empty() && name.find(':') == std::string::npos, "header name %s", name.c_str());
    FUZZ_CHECK(value.find('\n') == std::string::npos, "header value %s", value.c_str());
  }
  return 0;
}
