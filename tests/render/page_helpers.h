// Small helpers of the page tests: picture files written on the spot and
// looks into a page. The temporary folder is support/temp_dir.h.
#pragma once

#include <cairo.h>
#include <dirent.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "page/fonts.h"
#include "page/page_model.h"
#include "render/page_output.h"
#include "tests/support/temp_dir.h"  // the benchmarks include this file too

namespace ech35::testing {

inline std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') out.emplace_back(e->d_name);
    ::closedir(d);
  }
  return out;
}

inline bool exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// A w x h PNG of one colour (0xRRGGBB).
inline void write_png(const std::string& p, int w, int h, uint32_t rgb) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, p.c_str());
  cairo_surface_destroy(s);
}

// A w x h 24-bit BMP of one colour (0xRRGGBB).
inline void write_bmp(const std::string& p, int w, int h, uint32_t rgb) {
  const int stride = (w * 3 + 3) & ~3;
  const uint32_t image = static_cast<uint32_t>(stride * h);
  std::string b;
  auto u16 = [&](uint32_t v) { b += static_cast<char>(v & 0xFF); b += static_cast<char>((v >> 8) & 0xFF); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  b += "BM";
  u32(54 + image); u32(0); u32(54);
  u32(40); u32(static_cast<uint32_t>(w)); u32(static_cast<uint32_t>(h)); u16(1); u16(24); u32(0); u32(image);
  u32(2835); u32(2835); u32(0); u32(0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      b += static_cast<char>(rgb & 0xFF);
      b += static_cast<char>((rgb >> 8) & 0xFF);
      b += static_cast<char>((rgb >> 16) & 0xFF);
    }
    b.append(static_cast<size_t>(stride - w * 3), '\0');
  }
  write_file(p, b);
}

// A 1 x 1 GIF of one red pixel.
inline void write_gif(const std::string& p) {
  static const unsigned char kGif[] = {
      'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0,
      0, 2, 2, 0x44, 1, 0, ';'};
  write_file(p, std::string(reinterpret_cast<const char*>(kGif), sizeof kGif));
}

template <typename T>
std::vector<const T*> ops_of(const Page& page) {
  std::vector<const T*> out;
  for (const auto& op : page.ops)
    if (const auto* t = std::get_if<T>(&op)) out.push_back(t);
  return out;
}

inline const TextRun* text_run(const Page& page, const std::string& text) {
  for (const auto* t : ops_of<TextRun>(page))
    if (t->text == text) return t;
  return nullptr;
}

// Where a text run leaves ink: the box of each glyph's outline at its place on
// the baseline, to the nearest thousandth of an inch (and their union), cut at the run's box when it is clipped and
// at the clip of a text area around it. Blanks leave none.
struct Ink {
  const TextRun* run = nullptr;
  PageRect box;                  // all of it
  std::vector<PageRect> glyphs;  // each glyph's
};

inline PageRect intersect(const PageRect& a, const PageRect& b) {
  const int l = std::max(a.x, b.x), t = std::max(a.y, b.y);
  const int r = std::min(a.right(), b.right()), btm = std::min(a.bottom(), b.bottom());
  return {l, t, std::max(0, r - l), std::max(0, btm - t)};
}

inline bool overlap(const PageRect& a, const PageRect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// The ink of one run, cut at clip (the page when there is none).
inline Ink ink_of(const TextRun& t, const PageRect& clip) {
  Ink ink;
  ink.run = &t;
  const FontFace& f = font_face(t.font.face, t.font.weight);
  if (f.ft == nullptr) return ink;
  const PageRect cut = t.clipped ? intersect(clip, t.box) : clip;
  const double scale = static_cast<double>(t.font.height) / f.ft->units_per_EM;
  double pen = place_text(t, f).x;
  int l = 0, top = 0, r = 0, bottom = 0;
  for (unsigned char c : t.text) {
    if (FT_Load_Glyph(f.ft, f.glyph[c], FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
      const FT_Glyph_Metrics& m = f.ft->glyph->metrics;
      if (m.width > 0 && m.height > 0) {
        // Font units, far inside a double's whole numbers.
        const auto units = [](FT_Pos v) { return static_cast<double>(v); };
        const int gl = static_cast<int>(std::lround(pen + units(m.horiBearingX) * scale));
        const int gr = static_cast<int>(std::lround(pen + units(m.horiBearingX + m.width) * scale));
        const int gt = static_cast<int>(std::lround(t.baseline - units(m.horiBearingY) * scale));
        const int gb = static_cast<int>(std::lround(t.baseline - units(m.horiBearingY - m.height) * scale));
        const PageRect g = intersect({gl, gt, gr - gl, gb - gt}, cut);
        if (g.w > 0 && g.h > 0) {
          if (ink.glyphs.empty()) l = g.x, top = g.y, r = g.right(), bottom = g.bottom();
          l = std::min(l, g.x), top = std::min(top, g.y);
          r = std::max(r, g.right()), bottom = std::max(bottom, g.bottom());
          ink.glyphs.push_back(g);
        }
      }
    }
    pen += f.advance[c] * t.font.height;
  }
  ink.box = {l, top, r - l, bottom - top};
  return ink;
}

// The ink of every text run of the page that leaves any.
inline std::vector<Ink> text_ink(const Page& page) {
  std::vector<Ink> out;
  std::vector<PageRect> clips{{-1000000, -1000000, 3000000, 3000000}};
  for (const auto& op : page.ops) {
    if (const auto* c = std::get_if<ClipBegin>(&op)) clips.push_back(intersect(clips.back(), c->r));
    if (std::holds_alternative<ClipEnd>(op) && clips.size() > 1) clips.pop_back();
    if (const auto* t = std::get_if<TextRun>(&op)) {
      Ink ink = ink_of(*t, clips.back());
      if (!ink.glyphs.empty()) out.push_back(std::move(ink));
    }
  }
  return out;
}

// Whether two runs' inks overlap: some glyph of one over some glyph of the
// other by more than 2 thousandths of an inch (0.05 mm) each way. A glyph's box
// is larger than its ink, so boxes that only meet are not taken for a
// collision (a "g" of Garamond 10 and the figures of the line 136 below it).
inline bool overlap(const Ink& a, const Ink& b) {
  constexpr int kMeet = 2;
  auto deep = [](const PageRect& g, const PageRect& h) {
    return std::min(g.right(), h.right()) - std::max(g.x, h.x) > kMeet &&
           std::min(g.bottom(), h.bottom()) - std::max(g.y, h.y) > kMeet;
  };
  if (!overlap(a.box, b.box)) return false;
  for (const auto& g : a.glyphs)
    if (overlap(g, b.box))
      for (const auto& h : b.glyphs)
        if (deep(g, h)) return true;
  return false;
}

}  // namespace ech35::testing
