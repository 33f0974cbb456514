// The sRGB colour profile of a PDF's output intent, and its compressed form
// made at build time.
#pragma once

#include <string_view>

namespace ech35 {

// Where the profile is installed (Debian's colord-data).
extern const char* const kSrgbProfilePath;

// The compressed stream of profile when profile is byte for byte the one
// the program was built with (the same bytes the PDF writer's compressor
// makes of it); empty otherwise, and the caller compresses it itself.
std::string_view built_packed_profile(std::string_view profile);

}  // namespace ech35
