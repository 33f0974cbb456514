// The cairo outputs of the page model.
#include "render/page_output.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "base/i18n.h"
#include "page/fonts.h"

#include <fmt/format.h>

namespace ech35 {

// Finds where the run starts by measuring it first and moving it back from its anchor: with t.x at
// 1000 and a width of 300, a Right run starts at 700, a Centre run at 850, and a run with another
// anchor at 1000.
TextPlacement place_text(const TextRun& t, const FontFace& f) {
  TextPlacement p;
  p.width = f.width(t.text, t.font.height);
  p.x = t.x;
  if (t.anchor == TextAnchor::Right) p.x -= p.width;
  if (t.anchor == TextAnchor::Centre) p.x -= p.width / 2;
  // The vertical test uses the face's ascent and descent, not the letters in the text. With an
  // ascent of 0.9 and a height of 100, a baseline at 1000 reaches up to 910, so a box that begins
  // at 920 needs the clip even for a run of low letters.
  p.needs_clip = t.clipped && (p.x < t.box.x || p.x + p.width > t.box.right() ||
                               t.baseline - f.ascent * t.font.height < t.box.y ||
                               t.baseline + f.descent * t.font.height > t.box.bottom());
  return p;
}

// Besides the caches, this holds two batches that Draw fills and empties: glyphs, which wait in a
// vector here, and outlines, which wait as the current path of the cairo context itself.
struct PagePainter::Impl {
  // Keyed by address, so a FontFace must stay where it is for as long as the painter is used.
  std::map<const FontFace*, cairo_font_face_t*> faces;
  // The shared pointer beside each surface keeps the bitmap alive, so its address cannot be taken
  // by another bitmap while it serves as the key.
  std::map<const Bitmap*, std::pair<std::shared_ptr<const Bitmap>, cairo_surface_t*>> pictures;
  cairo_font_options_t* options = nullptr;
  std::vector<cairo_glyph_t> glyphs;

  Impl() {
    options = cairo_font_options_create();
    // Layout comes from unhinted advances: the drawing must not move glyphs.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  }
  ~Impl() {
    for (auto& [k, f] : faces) cairo_font_face_destroy(f);
    for (auto& [k, p] : pictures) cairo_surface_destroy(p.second);
    cairo_font_options_destroy(options);
  }

  cairo_font_face_t* Face(const FontFace& f) {
    auto it = faces.find(&f);
    if (it != faces.end()) return it->second;
    cairo_font_face_t* cf = nullptr;
    if (f.ft != nullptr) {
      // cairo does not take ownership of the FreeType face: f.ft must outlive the cairo face made
      // from it.
      cf = cairo_ft_font_face_create_for_ft_face(f.ft, FT_LOAD_NO_HINTING);
      if (f.synthetic_bold) cairo_ft_font_face_set_synthesize(cf, CAIRO_FT_SYNTHESIZE_BOLD);
    } else {
      cf = cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    }
    faces.emplace(&f, cf);
    return cf;
  }

  cairo_surface_t* Picture(const std::shared_ptr<const Bitmap>& b) {
    auto it = pictures.find(b.get());
    if (it != pictures.end()) return it->second.second;
    // At 32 pictures the whole cache is emptied, and a picture that comes again later is converted
    // again. Destroying drops only the painter's own reference; a surface that cairo still holds
    // lives on.
    if (pictures.size() >= 32) {
      for (auto& [k, p] : pictures) cairo_surface_destroy(p.second);
      pictures.clear();
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, b->width, b->height);
    // cairo reports failure through an error surface, not a null pointer. The failure is not
    // cached, so the same picture is tried again the next time it is drawn.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      // Wider or higher than cairo's pictures (32,767 pixels): not drawn.
      cairo_surface_destroy(s);
      return nullptr;
    }
    // cairo wants a flush before its pixels are written directly and a mark_dirty afterwards, or
    // it may go on using what it knew of the old contents.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < b->height; ++y) {
      // The rows of the two sides have strides of their own, so each row is found from its own
      // start. Source bytes 10 20 30 (hex; blue, green, red) become the pixel FF302010.
      const uint8_t* src = b->bgr.data() + static_cast<size_t>(y) * static_cast<size_t>(b->stride);
      auto* dst = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
      for (int x = 0; x < b->width; ++x)
        dst[x] = 0xFF000000u | (static_cast<uint32_t>(src[3 * x + 2]) << 16) |
                 (static_cast<uint32_t>(src[3 * x + 1]) << 8) | src[3 * x];
    }
    cairo_surface_mark_dirty(s);
    pictures.emplace(b.get(), std::make_pair(b, s));
    return s;
  }

  // Red is in the lowest byte: 0x0000FF is pure red, and 0xFF0000 pure blue.
  static void SetColor(cairo_t* cr, int32_t bgr) {
    cairo_set_source_rgb(cr, (bgr & 0xFF) / 255.0, ((bgr >> 8) & 0xFF) / 255.0, ((bgr >> 16) & 0xFF) / 255.0);
  }

  // Glyphs waiting to be shown in one call: consecutive texts of one font
  // and colour that need no fill and no clip of their own.
  const FontFace* pending_face = nullptr;
  int pending_height = 0;
  int32_t pending_color = 0;

  void Flush(cairo_t* cr) {
    // This return also protects the dereference below: pending_face is null until the first text
    // has been queued.
    if (glyphs.empty()) return;
    cairo_set_font_face(cr, Face(*pending_face));
    cairo_set_font_size(cr, pending_height);
    SetColor(cr, pending_color);
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    glyphs.clear();
  }

  void Text(cairo_t* cr, const TextRun& t) {
    // Texts queued earlier are shown first, so that the white box covers them and not the other
    // way round. A run with empty text still whitens its box, as the test for that comes after.
    if (t.opaque && t.box.w > 0 && t.box.h > 0) {
      Flush(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_rectangle(cr, t.box.x, t.box.y, t.box.w, t.box.h);
      cairo_fill(cr);
    }
    if (t.text.empty() || t.font.height <= 0) return;
    const FontFace& f = font_face(t.font.face, t.font.weight);
    const TextPlacement placed = place_text(t, f);
    double x = placed.x;
    const bool clip = placed.needs_clip;
    // A clipped run always empties the queue first, so that the glyphs shown under its clip are
    // its own alone. The first text of all gets here as well, since pending_face is null then.
    if (clip || &f != pending_face || t.font.height != pending_height || t.font.color != pending_color) {
      Flush(cr);
      pending_face = &f;
      pending_height = t.font.height;
      pending_color = t.font.color;
    }
    // Read as unsigned so that bytes from 0x80 up index the 256-entry range and do not turn
    // negative.
    for (unsigned char c : t.text) {
      const uint32_t g = f.glyph[c];
      // Spaces and characters the face lacks (glyph 0) are not drawn but still take their width.
      // With advances of 0.5 and a height of 100, the B of "A B" lands 100 after the A.
      if (g != 0 && c != ' ') glyphs.push_back({g, x, static_cast<double>(t.baseline)});
      x += f.advance[c] * t.font.height;
    }
    if (clip) {
      // The waiting outlines are part of the context's current path, which cairo_save does not set
      // aside: left there, they would become part of the clip and never be stroked.
      FlushStroke(cr);
      cairo_save(cr);
      cairo_rectangle(cr, t.box.x, t.box.y, t.box.w, t.box.h);
      cairo_clip(cr);
      Flush(cr);
      cairo_restore(cr);
    }
  }

  void Draw(cairo_t* cr, const Page& page) {
    cairo_set_font_options(cr, options);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    // Square caps lengthen a line by half its pen at both ends, which closes corners where lines
    // meet: with a pen of 10, a line from 100 to 200 covers 95 to 205.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    for (const auto& op : page.ops) {
      if (const auto* t = std::get_if<TextRun>(&op)) {
        // The white fill in Text uses the current path, so outlines still waiting in it would be
        // filled with white and lost.
        if (t->opaque) FlushStroke(cr);
        Text(cr, *t);
        continue;
      }
      // Outlines and lines of one width are stroked as one path.
      const auto* r = std::get_if<RectOp>(&op);
      const auto* l = std::get_if<LineOp>(&op);
      if ((r != nullptr && !r->has_fill) || l != nullptr) {
        const int pen = r != nullptr ? r->pen : l->pen;
        // A pen of 0 or less is drawn 5 thousandths of an inch wide. The width is therefore never
        // 0, which leaves stroke_width free to use 0 for "nothing waiting".
        const double width = pen > 0 ? pen : 5;
        if (stroke_width != 0 && stroke_width != width) FlushStroke(cr);
        stroke_width = width;
        if (r != nullptr) {
          cairo_rectangle(cr, r->r.x, r->r.y, r->r.w, r->r.h);
        } else {
          cairo_move_to(cr, l->x1, l->y1);
          cairo_line_to(cr, l->x2, l->y2);
        }
        continue;
      }
      // The operations from here on fill, paint or change the clip. What waits has to be drawn
      // before them, to lie beneath them and under the clip that held when it was queued.
      Flush(cr);
      FlushStroke(cr);
      if (r != nullptr) {
        cairo_rectangle(cr, r->r.x, r->r.y, r->r.w, r->r.h);
        SetColor(cr, r->fill);
        // The path is kept for the border, which is stroked after the fill: half of the pen lies
        // inside the rectangle, and a later fill would cover it.
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, r->pen > 0 ? r->pen : 5);
        cairo_stroke(cr);
      } else if (const auto* im = std::get_if<ImageOp>(&op)) {
        // A picture over no area would scale by zero, which leaves cairo in
        // an error state that loses the rest of the page.
        if (!im->bitmap || im->bitmap->width <= 0 || im->bitmap->height <= 0 || im->dest.w == 0 || im->dest.h == 0)
          continue;
        cairo_surface_t* s = Picture(im->bitmap);
        if (s == nullptr) continue;
        cairo_save(cr);
        cairo_translate(cr, im->dest.x, im->dest.y);
        // One unit becomes one bitmap pixel: a picture 200 pixels wide over a dest.w of 1000 is
        // scaled by 5.
        cairo_scale(cr, static_cast<double>(im->dest.w) / im->bitmap->width,
                    static_cast<double>(im->dest.h) / im->bitmap->height);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
      } else if (const auto* c = std::get_if<ClipBegin>(&op)) {
        cairo_save(cr);
        cairo_rectangle(cr, c->r.x, c->r.y, c->r.w, c->r.h);
        cairo_clip(cr);
      } else if (std::holds_alternative<ClipEnd>(op)) {
        // Takes back the save made at ClipBegin, so the two must pair up: a ClipEnd with no
        // ClipBegin before it would pop a state saved by Draw's caller.
        cairo_restore(cr);
      }
    }
    // The batches outlive the loop, and the glyphs outlive the call: left unshown, they would turn
    // up on the next page drawn.
    Flush(cr);
    FlushStroke(cr);
  }

  double stroke_width = 0;  // 0: no path waiting
  // Only the width is kept here; the path is in cr, so this must be called with the context that
  // the outlines were added to.
  void FlushStroke(cairo_t* cr) {
    if (stroke_width == 0) return;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, stroke_width);
    cairo_stroke(cr);
    stroke_width = 0;
  }
};

PagePainter::PagePainter() : impl_(std::make_unique<Impl>()) {}
// Defined here because deleting Impl needs its full definition, which the header does not have.
PagePainter::~PagePainter() = default;
void PagePainter::Draw(cairo_t* cr, const Page& page) { impl_->Draw(cr, page); }

namespace {

Status cairo_status_of(cairo_surface_t* s, const std::string& path) {
  const cairo_status_t st = cairo_surface_status(s);
  if (st == CAIRO_STATUS_SUCCESS) return Status::Ok();
  return Status::Error(trf("cannot write {}: {}", path, cairo_status_to_string(st)));
}

// Balances the save/restore of clips a page left open.
void draw_balanced(PagePainter& painter, cairo_t* cr, const Page& page) {
  cairo_save(cr);
  painter.Draw(cr, page);
  cairo_restore(cr);
}

// cairo's stream writer into an atomic file; a failed write sticks in the
// file's status.
cairo_status_t write_to_atomic_file(void* closure, const unsigned char* data, unsigned int length) {
  // Returning the write error makes cairo stop with an error of its own, while the file keeps the
  // cause; output_status prefers the latter.
  auto* out = static_cast<AtomicFile*>(closure);
  const bool ok = out->Append(std::string_view(reinterpret_cast<const char*>(data), length)).ok();
  return ok ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// The error of an output into out: the file's own when a write failed, else
// cairo's.
Status output_status(cairo_surface_t* s, const AtomicFile& out) {
  if (!out.status().ok()) return out.status();
  return cairo_status_of(s, out.target());
}

// The surface is made with the first page, since cairo needs a page size to create it, and serves
// all the pages after that. The file is opened at the same moment, so an output without pages
// opens none.
class PdfOutput final : public PageOutput {
 public:
  PdfOutput(std::string path, FileSystem& fs) : path_(std::move(path)), out_(fs, path_) {}
  // Destroying an unfinished surface makes cairo write the rest of the document into out_, so this
  // has to happen while out_ still exists, before the members go.
  ~PdfOutput() override { Close(); }

  Status AddPage(const Page& page) override {
    // Thousandths of an inch to points, 72 to the inch: a page of 8500 x 11000 becomes 612 x 792.
    const double w = page.width * 0.072, h = page.height * 0.072;
    if (surface_ == nullptr) {
      if (Status st = out_.Open(); !st.ok()) return st;
      surface_ = cairo_pdf_surface_create_for_stream(write_to_atomic_file, &out_, w, h);
      if (auto st = output_status(surface_, out_); !st) return st;
      cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "ech35");
      cr_ = cairo_create(surface_);
      cairo_scale(cr_, 0.072, 0.072);
    } else {
      // cairo takes a new size only before anything is drawn on the page, so this comes ahead of
      // the drawing. The scale set with the first page stays in force.
      cairo_pdf_surface_set_size(surface_, w, h);
    }
    draw_balanced(painter_, cr_, page);
    cairo_show_page(cr_);
    return output_status(surface_, out_);
  }

  Status Finish() override {
    if (surface_ == nullptr) return Status::Error(trf("no page to write into {}", path_));
    // Finishing writes the end of the document through the stream, so a write can still fail here:
    // the status is read after it, and before Close drops the surface.
    cairo_surface_finish(surface_);
    Status st = output_status(surface_, out_);
    Close();
    if (!st.ok()) return st;
    return out_.Commit();
  }

 private:
  void Close() {
    if (cr_ != nullptr) cairo_destroy(cr_);
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
  }
  // Must stay declared before out_, which is constructed from it: the constructor's own path has
  // been moved from by then.
  std::string path_;
  AtomicFile out_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  PagePainter painter_;
};

// The single page is drawn, written and committed within AddPage, so nothing is left for Finish to
// write.
class SinglePageOutput final : public PageOutput {
 public:
  SinglePageOutput(RenderFormat f, std::string path, double dpi, FileSystem& fs)
      : format_(f), path_(std::move(path)), dpi_(dpi), out_(fs, path_) {}

  Status AddPage(const Page& page) override {
    if (done_) return Status::Error(trf("{} holds one page", path_));
    // Set before any check, so a page that failed also counts as the one page and cannot be
    // followed by another.
    done_ = true;
    PagePainter painter;
    if (format_ == RenderFormat::Png) {
      // Pixels per thousandth of an inch: at 300 dpi a page 8500 wide gets 2550 pixels.
      const double s = dpi_ / 1000.0;
      const int w = static_cast<int>(std::lround(page.width * s));
      const int h = static_cast<int>(std::lround(page.height * s));
      // Multiplied in 64 bits, as the product of two ints can overflow: 100,000 x 100,000 is
      // 10,000,000,000. The test comes before Open, so a page refused for its size touches no
      // file.
      if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > kMaxRenderPixels)
        return Status::Error(trf("the page at {:g} dpi is {} x {} pixels, more than the {} a picture may have; "
                                         "give a lower --dpi",
                                         dpi_, w, h, kMaxRenderPixels));
      if (Status st = out_.Open(); !st.ok()) return st;
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
      cairo_t* cr = cairo_create(surface);
      // A new RGB24 image is all zero, which is black, so the paper has to be painted first.
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_scale(cr, s, s);
      draw_balanced(painter, cr, page);
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      const cairo_status_t st = cairo_surface_write_to_png_stream(surface, write_to_atomic_file, &out_);
      cairo_surface_destroy(surface);
      // The file's own error goes first because it holds the cause; cairo would report only that a
      // write failed.
      if (!out_.status().ok()) return out_.status();
      if (st != CAIRO_STATUS_SUCCESS) return Status::Error(trf("cannot write {}: {}", path_, cairo_status_to_string(st)));
      return out_.Commit();
    }
    if (Status st = out_.Open(); !st.ok()) return st;
    cairo_surface_t* surface =
        cairo_svg_surface_create_for_stream(write_to_atomic_file, &out_, page.width * 0.072, page.height * 0.072);
    if (auto st = output_status(surface, out_); !st) {
      cairo_surface_destroy(surface);
      return st;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 0.072, 0.072);
    draw_balanced(painter, cr, page);
    cairo_destroy(cr);
    // As with the PDF, the end of the SVG is written here, so the status is read between this and
    // the destroy.
    cairo_surface_finish(surface);
    Status st = output_status(surface, out_);
    cairo_surface_destroy(surface);
    if (!st.ok()) return st;
    return out_.Commit();
  }
  Status Finish() override { return done_ ? Status::Ok() : Status::Error(trf("no page to write into {}", path_)); }

 private:
  RenderFormat format_;
  std::string path_;
  double dpi_;
  AtomicFile out_;  // the picture appears whole, or not at all
  bool done_ = false;
};

}  // namespace

std::unique_ptr<PageOutput> make_cairo_pdf_output(const std::string& path, FileSystem& fs) {
  return std::make_unique<PdfOutput>(path, fs);
}

std::unique_ptr<PageOutput> make_page_output(RenderFormat format, const std::string& path, double dpi,
                                             FileSystem& fs, FileBatch* staged) {
  if (format == RenderFormat::Pdf) return make_pdf_writer(path, fs, -1, staged);
  return std::make_unique<SinglePageOutput>(format, path, dpi, fs);
}

}  // namespace ech35
