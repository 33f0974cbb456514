// Fonts: the faces the form names, their coverage of Windows-1252 letters and
// the widths layout measures with.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <vector>

#include "base/cp1252.h"
#include "page/fonts.h"

namespace ech35 {
namespace {

struct FaceCase {
  const char* face;
  int weight;
  const char* family;  // the installed face expected to draw it
};

const FaceCase kFormFaces[] = {
    {"Arial", 400, "Liberation Sans"},
    {"Arial", 700, "Liberation Sans"},
    {"Garamond", 400, "Cardo"},
    {"Garamond", 700, "Cardo"},
};

TEST(Fonts, TheProjectsConfigurationIsLoaded) { EXPECT_NE(fonts_config_file(), ""); }

TEST(Fonts, DesignedFacesResolveToTheirStandIns) {
  for (const auto& c : kFormFaces) {
    const FontFace& f = font_face(c.face, c.weight);
    EXPECT_EQ(f.family, c.family) << c.face << " " << c.weight;
    EXPECT_NE(f.ft, nullptr) << c.face;
    // A real bold face, not one made bold by smearing the regular one.
    EXPECT_FALSE(f.synthetic_bold) << c.face << " " << c.weight;
  }
}

// The letters of Windows-1252: A-Z, a-z, the letters among 0x80-0x9F, the
// ordinal indicators, the micro sign and 0xC0-0xFF but for the signs of
// multiplication and division.
std::vector<unsigned char> windows1252_letters() {
  std::vector<unsigned char> out;
  for (int b = 'A'; b <= 'Z'; ++b) out.push_back(static_cast<unsigned char>(b));
  for (int b = 'a'; b <= 'z'; ++b) out.push_back(static_cast<unsigned char>(b));
  for (int b : {0x83, 0x8A, 0x8C, 0x8E, 0x9A, 0x9C, 0x9E, 0x9F, 0xAA, 0xB5, 0xBA}) out.push_back(static_cast<unsigned char>(b));
  for (int b = 0xC0; b <= 0xFF; ++b)
    if (b != 0xD7 && b != 0xF7) out.push_back(static_cast<unsigned char>(b));
  return out;
}

TEST(Fonts, EveryWindows1252LetterHasAGlyphInEveryFaceOfTheForm) {
  const auto letters = windows1252_letters();
  ASSERT_EQ(letters.size(), 52u + 11u + 62u);
  for (const auto& c : kFormFaces) {
    const FontFace& f = font_face(c.face, c.weight);
    for (unsigned char b : letters)
      EXPECT_NE(f.glyph[b], 0u) << c.face << " " << c.weight << " lacks "
                                << to_utf8(std::string(1, static_cast<char>(b)));
  }
}

TEST(Fonts, WidthsComeFromUnhintedAdvancesWithoutKerning) {
  const FontFace& arial = font_face("Arial", 400);
  // 8 points: the font height 111 thousandths of an inch. Arial's advances
  // give 1976.3 at exactly 8 points (111.1).
  EXPECT_NEAR(arial.width("Facturacion Autorizada por Computador", 111), 1976.3 * 111 / (8000.0 / 72), 0.5);
  // No kerning: a pair costs the sum of its advances.
  EXPECT_DOUBLE_EQ(arial.width("AV", 111), arial.width("A", 111) + arial.width("V", 111));
  // Bold is wider.
  EXPECT_GT(font_face("Arial", 700).width("Factura", 111), arial.width("Factura", 111));
}

// The match among the fonts of the pattern's strong families gives the
// font fontconfig's full match gives: for faces the configuration stands in
// for, faces installed under their own name, a bold asked of a face, and
// faces that are not installed at all.
TEST(Fonts, TheNarrowedMatchIsFontconfigsMatch) {
  ASSERT_NE(fonts_config_file(), "");  // the project's configuration, current
  FcConfig* config = FcConfigGetCurrent();
  const std::pair<const char*, int> faces[] = {
      {"Arial", 400},       {"Arial", 700},       {"Garamond", 400},    {"Garamond", 700},
      {"Helvetica", 400},   {"Times New Roman", 700}, {"Courier New", 400}, {"Liberation Serif", 400},
      {"DejaVu Sans", 700}, {"Cardo", 400},       {"EB Garamond", 700}, {"Nimbus Sans", 400},
      {"URW Bookman", 300}, {"No Such Face", 400}, {"", 700},           {"Comic Sans MS", 900}};
  for (const auto& [face, weight] : faces) {
    FcPattern* pat = face_pattern(config, face, weight);
    FcPattern* narrowed = match_face(config, pat, true);
    FcPattern* full = match_face(config, pat, false);
    ASSERT_NE(narrowed, nullptr) << face;
    ASSERT_NE(full, nullptr) << face;
    for (const char* what : {FC_FILE, FC_FAMILY, FC_STYLE}) {
      FcChar8 *a = nullptr, *b = nullptr;
      ASSERT_EQ(FcPatternGetString(narrowed, what, 0, &a), FcResultMatch) << face << " " << what;
      ASSERT_EQ(FcPatternGetString(full, what, 0, &b), FcResultMatch) << face << " " << what;
      EXPECT_STREQ(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) << face << " " << weight;
    }
    for (const char* what : {FC_INDEX, FC_WEIGHT}) {
      int a = -1, b = -2;
      FcPatternGetInteger(narrowed, what, 0, &a);
      FcPatternGetInteger(full, what, 0, &b);
      EXPECT_EQ(a, b) << face << " " << weight << " " << what;
    }
    FcBool a = FcFalse, b = FcFalse;
    EXPECT_EQ(FcPatternGetBool(narrowed, FC_EMBOLDEN, 0, &a), FcPatternGetBool(full, FC_EMBOLDEN, 0, &b)) << face;
    EXPECT_EQ(a, b) << face << " " << weight;
    FcPatternDestroy(narrowed);
    FcPatternDestroy(full);
    FcPatternDestroy(pat);
  }
}

TEST(Fonts, AnUnknownFaceFallsBackToADrawingFace) {
  const FontFace& f = font_face("No Such Face 123", 400);
  EXPECT_NE(f.ft, nullptr);
  EXPECT_GT(f.width("abc", 111), 0);
}

}  // namespace
}  // namespace ech35
