// The request file of `ech35 print`: any bytes are a request that fills the
// globals, or one line naming what is wrong; nothing else escapes.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/globals.h"
#include "host/request.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ech35;
  const RequestResult r = parse_request(std::string_view(reinterpret_cast<const char*>(data), size));
  FUZZ_CHECK(r.request.has_value() == r.error.empty(), "%s", r.error.c_str());
  if (!r.request) {
    FUZZ_CHECK(r.error.find('\n') == std::string::npos, "%s", r.error.c_str());
    return 0;
  }
  GLO = GLOGlobals{};
  KRD = KRDGlobals{};
  apply_request(*r.request);
  FUZZ_CHECK(KRD.NCOPIAS >= 1 && KRD.NCOPIAS <= 999, "%d copies", KRD.NCOPIAS);
  return 0;
}
