// Text metrics and font faces through fontconfig and FreeType, with the
// project's own fontconfig file (page/fonts/fonts.conf): a designed face
// ("Arial", "Garamond") and weight resolve to one installed face, which both
// measures the layout and draws the replay.
//
// Widths come from the face's advance widths, unhinted and without kerning,
// scaled to the font height: the width of a text is the sum of its characters'
// advances. Faces are loaded once and live for the process.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct FT_FaceRec_;
struct _FcConfig;
struct _FcPattern;
using FcConfig = struct _FcConfig;
using FcPattern = struct _FcPattern;

namespace ech35 {

struct FontFace {
  std::string family;  // the installed family ("Liberation Sans")
  std::string file;
  int index = 0;
  bool synthetic_bold = false;  // bold asked for, drawn by emboldening
  FT_FaceRec_* ft = nullptr;
  // In ems (multiply by the font height).
  double ascent = 0.9, descent = 0.2;  // Windows ascent and descent
  double avg_width = 0.5;              // the average character width
  std::array<uint32_t, 256> glyph{};   // Windows-1252 byte -> glyph index (0: none)
  std::array<double, 256> advance{};   // Windows-1252 byte -> advance

  // The width of a Windows-1252 text at height (thousandths of an inch).
  double width(std::string_view text, int height) const {
    double w = 0;
    for (unsigned char c : text) w += advance[c];
    return w * height;
  }
  int line_height(int height) const;
  int ascent_of(int height) const;
};

// The face that draws face at weight. Never fails: an unknown face gives the
// configuration's fallback. Thread-safe.
const FontFace& font_face(std::string_view face, int weight);

// Starts loading the font configuration on a thread of its own, for a
// font_face to come (which waits for it), and there resolves the faces
// given (face and weight, as font_face takes them) that are asked for first;
// the same faces either way.
//
// With environment_settled false the program is still setting up its
// environment (the messages' locale may set LANGUAGE), which FreeType and
// fontconfig read as they start: the thread then only maps their libraries
// until fonts_environment_settled() is called (font_face calls it too).
void prepare_fonts(const std::vector<std::pair<std::string, int>>& faces = {}, bool environment_settled = true);
void fonts_environment_settled();

// The pattern font_face matches for face at weight, substituted by the
// configuration (the caller destroys it).
FcPattern* face_pattern(FcConfig* config, std::string_view face, int weight);
// fontconfig's best font for pat (substituted already), as FcFontMatch
// gives it; narrowed, found among the fonts of the pattern's strong
// families first where that gives the same font (see fonts.cc). For
// font_face, and for tests that compare the two.
FcPattern* match_face(FcConfig* config, FcPattern* pat, bool narrowed);

// The fontconfig file in use ("" when none was found and fontconfig's own
// configuration is used).
const std::string& fonts_config_file();
// The fontconfig file that font_face loads, found without loading it or any
// font ("" when there is none): for --version, which should not pay for
// reading every font directory's cache.
const std::string& fonts_config_path();

}  // namespace ech35
