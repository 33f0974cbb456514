// The sRGB colour profile of a PDF's output intent, and its compressed form
// made at build time.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace ech35 {

// Where the profile is installed (Debian's colord-data).
extern const char* const kSrgbProfilePath;

// The compressed stream of profile when profile is byte for byte the one
// the program was built with (the same bytes the PDF writer's compressor
// makes of it); empty otherwise, and the caller compresses it itself.
std::string_view built_packed_profile(std::string_view profile);

// The file whole (a profile of some kilobytes); "" when unreadable. Inline:
// the build tool that compresses the profile reads it so too.
inline std::string read_profile_file(const char* path) {
  std::string out;
  if (FILE* f = std::fopen(path, "rb")) {
    char buf[8192];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    if (std::ferror(f)) out.clear();
    std::fclose(f);
  }
  return out;
}

}  // namespace ech35
