// The request file of `ech35 print`: any bytes are a request that fills the
// globals, or one line naming what is wrong; nothing else escapes. The
// reader is private to the command, so its file is compiled in here.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/cmd_print.cc"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ech35;
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string p = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ech35-fuzz-request-XXXXXX";
    const int fd = ::mkstemp(p.data());
    if (fd >= 0) ::close(fd);
    std::atexit([] { ::unlink(path.c_str()); });
    return p;
  }();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  GLO = GLOGlobals{};
  KRD = KRDGlobals{};
  try {
    app::apply_request(path);
  } catch (const app::CommandError& e) {
    FUZZ_CHECK(!e.message.empty() && e.message.find('\n') == std::string::npos, "%s", e.message.c_str());
  }
  return 0;
}
