// Fonts: the project's fontconfig file, face resolution and advance widths.
#include "page/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/cp1252.h"
#include "platform/head_start.h"
#include "platform/lazy_library.h"

extern "C" ech35::LazyLibrary ech35_libfreetype, ech35_libfontconfig;  // page/lib*_stubs.S

namespace ech35 {
namespace {

bool readable(const std::string& p) { return !p.empty() && ::access(p.c_str(), R_OK) == 0; }

std::string find_config_file() {
  // Beside the installed program (bin/../share/ech35), beside the program in
  // the build tree, the system's, and last the source tree's own.
  std::vector<std::string> candidates;
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string dir(exe, static_cast<size_t>(n));
    dir = dir.substr(0, dir.rfind('/'));
    candidates.push_back(dir + "/../share/ech35/fonts.conf");
    candidates.push_back(dir + "/fonts.conf");
  }
  candidates.push_back("/usr/share/ech35/fonts.conf");
#ifdef ECH35_SOURCE_DIR
  candidates.push_back(std::string(ECH35_SOURCE_DIR) + "/page/fonts/fonts.conf");
#endif
  for (const auto& c : candidates)
    if (readable(c)) return c;
  return {};
}

// A family as fontconfig compares families: without blanks, in lower case
// (ASCII; a name with other letters is kept whole and compared so).
std::string family_key(const FcChar8* family) {
  std::string key;
  for (const FcChar8* c = family; *c != 0; ++c)
    if (*c != ' ') key += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
  return key;
}
// Whether family, compared so, is key (family_key's form); without a copy:
// every font's every family is compared.
bool family_is(const FcChar8* family, const std::string& key) {
  size_t k = 0;
  for (const FcChar8* c = family; *c != 0; ++c) {
    if (*c == ' ') continue;
    const char lower = static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    if (k == key.size() || key[k] != lower) return false;
    ++k;
  }
  return k == key.size();
}
bool ascii(const FcChar8* s) {
  for (; *s != 0; ++s)
    if (*s >= 0x80) return false;
  return true;
}

}  // namespace

FcPattern* face_pattern(FcConfig* config, std::string_view face, int weight) {
  FcPattern* pat = FcPatternCreate();
  const std::string family(face.empty() ? "sans-serif" : std::string(face));
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight > 0 ? weight : 400));
  FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  return pat;
}

// fontconfig's match scores every font it knows (hundreds, a third of a
// millisecond a face). The fonts of the families the pattern names strongly
// (the face asked for and what the configuration puts in its place) hold
// the match whenever one of them is not a variable font: fontconfig ranks a
// strong family above everything but the file, format, variable-ness,
// scalability, colour, foundry and character set asked for, and of those
// the pattern asks only for a font that is not variable. So those fonts are
// matched first, in fontconfig's order; any other outcome (no such font, a
// variable one, a pattern that asks for more) takes the full match.
FcPattern* match_face(FcConfig* config, FcPattern* pat, bool narrowed) {
  FcResult result;
  if (!narrowed) return FcFontMatch(config, pat, &result);
  bool plain = true;
  for (const char* asked : {FC_FILE, FC_FONTFORMAT, FC_SCALABLE, FC_COLOR, FC_FOUNDRY, FC_CHARSET, "fontwrapper",
                            FC_POSTSCRIPT_NAME}) {
    FcValue v;
    plain = plain && FcPatternGet(pat, asked, 0, &v) != FcResultMatch;
  }
  std::vector<std::string> strong;
  FcValue v;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(pat, FC_FAMILY, i, &v, &binding) == FcResultMatch; ++i)
    if (v.type == FcTypeString && binding != FcValueBindingWeak) strong.push_back(family_key(v.u.s));
  FcFontSet* fonts = plain ? FcConfigGetFonts(config, FcSetSystem) : nullptr;
  if (fonts == nullptr || strong.empty()) return FcFontMatch(config, pat, &result);
  // Of one strong family (or named otherwise than in ASCII: kept, to be sure).
  const auto strongly = [&strong](FcPattern* font, bool keep_other) {
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
      for (const std::string& key : strong)
        if (family_is(family, key)) return true;
      if (keep_other && !ascii(family)) return true;
    }
    return false;
  };
  FcFontSet* some = FcFontSetCreate();
  for (int i = 0; i < fonts->nfont; ++i)
    if (strongly(fonts->fonts[i], true)) {
      FcPatternReference(fonts->fonts[i]);
      FcFontSetAdd(some, fonts->fonts[i]);
    }
  FcPattern* match = some->nfont > 0 ? FcFontSetMatch(config, &some, 1, pat, &result) : nullptr;
  FcFontSetDestroy(some);
  FcBool variable = FcFalse;
  if (match != nullptr && strongly(match, false) &&
      (FcPatternGetBool(match, FC_VARIABLE, 0, &variable) != FcResultMatch || !variable))
    return match;
  if (match != nullptr) FcPatternDestroy(match);
  return FcFontMatch(config, pat, &result);
}

namespace {

class FontLibrary {
 public:
  FontLibrary() {
    FT_Init_FreeType(&ft_);
    config_file_ = fonts_config_path();
    // With the project's own file, the system's configuration (dozens of
    // files to parse, every font directory's cache to read) is never loaded:
    // the own configuration is made current before anything asks for one.
    if (!config_file_.empty()) {
      FcConfig* cfg = FcConfigCreate();
      if (FcConfigParseAndLoad(cfg, reinterpret_cast<const FcChar8*>(config_file_.c_str()), FcTrue) &&
          FcConfigBuildFonts(cfg)) {
        // Current for the whole process, so that anything else drawing
        // through fontconfig (cairo's own font selection) agrees.
        FcConfigSetCurrent(cfg);
        config_ = cfg;
      } else {
        FcConfigDestroy(cfg);
        config_file_.clear();
      }
    }
    if (config_ == nullptr) FcInit();  // fontconfig's own configuration
  }

  const FontFace& Get(std::string_view face, int weight) {
    std::lock_guard<std::mutex> lock(mu_);
    return Find(face, weight);
  }

  // Resolves faces under one hold of the lock: a font_face meanwhile waits
  // once for all of them, not once a face (each wait a thread's wake-up).
  void Resolve(const std::vector<std::pair<std::string, int>>& faces) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [face, weight] : faces) Find(face, weight);
  }

  const std::string& config_file() const { return config_file_; }

 private:
  // Under mu_.
  const FontFace& Find(std::string_view face, int weight) {
    const std::string key = std::string(face) + '\0' + std::to_string(weight);
    auto it = faces_.find(key);
    if (it != faces_.end()) return *it->second;
    auto f = Load(face, weight);
    return *faces_.emplace(key, std::move(f)).first->second;
  }

  std::unique_ptr<FontFace> Load(std::string_view face, int weight) {
    auto f = std::make_unique<FontFace>();
    FcPattern* pat = face_pattern(config_, face, weight);
    FcPattern* match = match_face(config_, pat, true);
    FcPatternDestroy(pat);
    if (match != nullptr) {
      FcChar8* s = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &s) == FcResultMatch) f->file = reinterpret_cast<char*>(s);
      if (FcPatternGetString(match, FC_FAMILY, 0, &s) == FcResultMatch) f->family = reinterpret_cast<char*>(s);
      FcPatternGetInteger(match, FC_INDEX, 0, &f->index);
      FcBool embolden = FcFalse;
      if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) f->synthetic_bold = embolden;
      FcPatternDestroy(match);
    }
    FT_Face ft = nullptr;
    if (f->file.empty() || FT_New_Face(ft_, f->file.c_str(), f->index, &ft) != 0) return f;
    f->ft = ft;
    const double upem = ft->units_per_EM > 0 ? ft->units_per_EM : 1000.0;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
      f->ascent = os2->usWinAscent / upem;
      f->descent = os2->usWinDescent / upem;
    } else {
      f->ascent = ft->ascender / upem;
      f->descent = -ft->descender / upem;
    }
    FT_Select_Charmap(ft, FT_ENCODING_UNICODE);
    for (int c = 0; c < 256; ++c) {
      const char32_t u = cp1252_to_unicode(static_cast<unsigned char>(c));
      const FT_UInt g = FT_Get_Char_Index(ft, u);
      f->glyph[static_cast<size_t>(c)] = g;
      FT_Fixed adv = 0;
      if (FT_Get_Advance(ft, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &adv) == 0)
        f->advance[static_cast<size_t>(c)] = static_cast<double>(adv) / upem;
    }
    // The average character width as Windows has long reckoned it: the
    // lower-case letters and the blank weighted by their frequency in text.
    // (Newer fonts store an average over all their glyphs, which is much
    // wider and not what a designed layout was measured with.)
    static constexpr int kWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                         56, 17, 4,  49, 56,  71, 31, 10, 18, 3,  18, 2, 166};
    double avg = 0;
    for (int i = 0; i < 26; ++i) avg += kWeights[i] * f->advance[static_cast<size_t>('a' + i)];
    avg += kWeights[26] * f->advance[' '];
    f->avg_width = avg / 1000.0;
    return f;
  }

  FT_Library ft_ = nullptr;
  FcConfig* config_ = nullptr;  // nullptr: fontconfig's default configuration
  std::string config_file_;
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<FontFace>> faces_;
};

// The library is made once, for the process. prepare_fonts starts making it
// on a thread of its own: loading fontconfig and FreeType, reading the
// configuration and every font directory's cache, and matching the faces the
// run asks for first then overlap the run's other start (the database, its
// parameters) instead of coming after it.
struct Making {
  std::once_flag started;
  // What the making left: the library, or why it could not be made. Read
  // once the making is over (its thread's HeadStart needed, or made here).
  FontLibrary* lib = nullptr;
  std::exception_ptr failure;
  // Whether FreeType and fontconfig may start (they read the environment):
  // fonts_environment_settled was called, or the fonts were started as
  // settled. Once set it stays, also for a thread started after it.
  std::mutex settling;
  std::condition_variable settled_cv;
  bool settled = false;
  // The thread prepare_fonts started: a font_face that comes before it has
  // begun makes the library itself.
  std::unique_ptr<HeadStart> ahead;
};

Making& making() {
  static Making* m = new Making();  // never destroyed: a thread still making the library may outlive main
  return *m;
}

void start_making(bool on_thread, const std::vector<std::pair<std::string, int>>& faces, bool settled) {
  Making& m = making();
  std::call_once(m.started, [&m, on_thread, &faces, settled] {
    if (settled) {
      std::lock_guard<std::mutex> l(m.settling);
      m.settled = true;
    }
    auto make = [&m, faces] {
      {
        // Mapping the libraries reads no environment: done while the main
        // thread sets up its own, so that the main thread's first call into
        // SQLite finds the dynamic loader free instead of waiting for it.
        // (A font_face settles the environment before it makes the library.)
        std::unique_lock<std::mutex> l(m.settling);
        if (!m.settled) {
          l.unlock();
          (void)load_library(ech35_libfreetype);  // a library missing is told at its first call, as ever
          (void)load_library(ech35_libfontconfig);
          l.lock();
          m.settled_cv.wait(l, [&m] { return m.settled; });
        }
      }
      try {
        m.lib = new FontLibrary();  // lives for the process
      } catch (...) {
        m.failure = std::current_exception();
        return;
      }
      m.lib->Resolve(faces);
    };
    if (on_thread) {
      m.ahead = std::make_unique<HeadStart>(std::move(make));
    } else {
      make();
    }
  });
}

FontLibrary& library() {
  // Made once: every later call (one a text measured) only reads this.
  static std::atomic<FontLibrary*> made{nullptr};
  if (FontLibrary* lib = made.load(std::memory_order_acquire)) return *lib;
  start_making(false, {}, true);
  Making& m = making();
  fonts_environment_settled();  // a font wanted: whatever the environment is now
  if (m.ahead) m.ahead->Need();
  if (m.failure) std::rethrow_exception(m.failure);
  made.store(m.lib, std::memory_order_release);
  return *m.lib;
}

}  // namespace

int FontFace::line_height(int height) const {
  return static_cast<int>(std::lround((ascent + descent) * height));
}
int FontFace::ascent_of(int height) const { return static_cast<int>(std::lround(ascent * height)); }

void prepare_fonts(const std::vector<std::pair<std::string, int>>& faces, bool environment_settled) {
  start_making(true, faces, environment_settled);
}

void fonts_environment_settled() {
  Making& m = making();
  {
    std::lock_guard<std::mutex> l(m.settling);
    if (m.settled) return;
    m.settled = true;
  }
  m.settled_cv.notify_all();
}

const FontFace& font_face(std::string_view face, int weight) { return library().Get(face, weight); }

const std::string& fonts_config_file() { return library().config_file(); }

const std::string& fonts_config_path() {
  // Never destroyed: the fonts' thread may still read it while a run that
  // ends early (a usage error) runs the statics' destructors on exit.
  static const std::string* const path = new std::string(find_config_file());
  return *path;
}

}  // namespace ech35
