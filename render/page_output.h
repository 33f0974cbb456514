// Outputs of finished pages: a PDF of many pages, a PNG or an SVG of one,
// each drawing the page model through cairo. A faster writer for a format
// can take the place of the cairo one behind make_page_output.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/file_system.h"
#include "page/page_model.h"
#include "render/replay.h"

typedef struct _cairo cairo_t;

namespace ech35 {

struct FontFace;

// Where a text run starts on its baseline in its face, how wide it is, and
// whether it reaches outside its box (only then does an output need a clip).
// Every output places text through this one rule.
struct TextPlacement {
  double x = 0;
  double width = 0;
  bool needs_clip = false;
};
TextPlacement place_text(const TextRun& t, const FontFace& f);

class PageOutput {
 public:
  virtual ~PageOutput() = default;
  // Adds one page. PNG and SVG hold one page: a second one is an error.
  virtual Status AddPage(const Page& page) = 0;
  // AddPage of a page the output may keep until Finish, to work on it on
  // threads of its own meanwhile.
  virtual Status AddSharedPage(std::shared_ptr<const Page> page) { return AddPage(*page); }
  // Completes the output file.
  virtual Status Finish() = 0;
  // The document's title (UTF-8), where the format keeps one (PDF).
  virtual void SetTitle(std::string_view /*utf8*/) {}
};

// dpi: the resolution of PNG output. PDF goes through the project's own PDF
// writer; PNG and SVG through cairo. The file is written through an
// AtomicFile on fs: it appears under path whole when Finish succeeds, and an
// output dropped or failed leaves path as it was.
// staged: the file is staged into this batch at Finish instead of put in
// place (platform/file_batch.h).
std::unique_ptr<PageOutput> make_page_output(RenderFormat format, const std::string& path, double dpi,
                                             FileSystem& fs = default_file_system(), FileBatch* staged = nullptr);

// The PDF outputs behind make_page_output: the project's own writer, and
// cairo's (slower; kept to compare against). The writer makes and
// compresses the pages' content streams on threads threads of its own (-1:
// as many as the machine has cores to spare, 0: on the caller's thread, page
// by page); a page given by reference has its stream made on the caller's
// thread. The file is the same either way.
std::unique_ptr<PageOutput> make_pdf_writer(const std::string& path, FileSystem& fs = default_file_system(),
                                            int threads = -1, FileBatch* staged = nullptr);
std::unique_ptr<PageOutput> make_cairo_pdf_output(const std::string& path, FileSystem& fs = default_file_system());

// Draws display lists onto cairo contexts whose user space is thousandths of
// an inch. Keeps the font faces and the picture surfaces it has used, so that
// what recurs from page to page is prepared once (and a PDF holds each
// picture once).
class PagePainter {
 public:
  PagePainter();
  ~PagePainter();
  PagePainter(const PagePainter&) = delete;
  PagePainter& operator=(const PagePainter&) = delete;
  void Draw(cairo_t* cr, const Page& page);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ech35
