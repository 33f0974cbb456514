/*
 * Matches a profile by its whole contents against the built-in one to reuse its compressed stream.
 */
#include "render/srgb_profile.h"

namespace ech35 {
namespace {
#include "srgb_profile.inc"
}  // namespace

const char* const kSrgbProfilePath = ECH35_SRGB_PROFILE;

std::string_view built_packed_profile(std::string_view profile) {
  if (kBuiltProfile.empty() || profile != kBuiltProfile) return {};
  return kBuiltProfilePacked;
}

}  // namespace ech35
