// Build tool: writes the colour profile the PDF writer embeds, as it is and
// compressed the way the writer compresses streams (libdeflate level 1,
// zlib), as C++ string literals. The writer then uses the compressed bytes
// when the installed profile is byte for byte the one built in, instead of
// compressing the same 20 kB again on every run.
//
// usage: pack-profile PROFILE OUT.inc (PROFILE missing: nothing built in)
#include <libdeflate.h>

#include <cstdio>
#include <string>

#include "render/srgb_profile.h"

namespace {

// Octal escapes of three digits: one never runs into the byte after it.
std::string literal(const std::string& bytes) {
  std::string out = "std::string_view(\"";
  char esc[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 40 == 39) out += "\"\n    \"";
    std::snprintf(esc, sizeof esc, "\\%03o", static_cast<unsigned char>(bytes[i]));
    out += esc;
  }
  return out + "\", " + std::to_string(bytes.size()) + ")";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pack-profile PROFILE OUT.inc\n");
    return 2;
  }
  const std::string profile = ech35::read_profile_file(argv[1]);
  std::string packed;
  if (!profile.empty()) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    if (c != nullptr) {
      packed.resize(libdeflate_zlib_compress_bound(c, profile.size()));
      packed.resize(libdeflate_zlib_compress(c, profile.data(), profile.size(), packed.data(), packed.size()));
      libdeflate_free_compressor(c);
    }
  }
  const bool built = !packed.empty();
  FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "pack-profile: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(out, "// Made by scripts/pack-profile from %s.\nconstexpr std::string_view kBuiltProfile = %s;\n"
                    "constexpr std::string_view kBuiltProfilePacked = %s;\n",
               argv[1], literal(built ? profile : "").c_str(), literal(packed).c_str());
  return std::fclose(out) == 0 ? 0 : 1;
}
