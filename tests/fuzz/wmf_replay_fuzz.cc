// The page-image reader as `ech35 render` uses it: a page read from any
// bytes is drawn (onto a small picture), and written again as a page image
// that reads back (when the page is one the writer can number: at most
// 32.767 inches a side).
#include <cairo.h>

#include <cstdint>
#include <string_view>

#include "render/page_output.h"
#include "render/wmf.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ech35;
  static WmfReader reader;  // shared, as for the pages of one render
  Page page;
  if (!reader.Read(std::string_view(reinterpret_cast<const char*>(data), size), &page).ok()) return 0;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 85, 110);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, 0.01, 0.01);
  {
    PagePainter painter;
    cairo_save(cr);
    painter.Draw(cr, page);
    cairo_restore(cr);
  }
  FUZZ_CHECK(cairo_status(cr) == CAIRO_STATUS_SUCCESS, "%s", cairo_status_to_string(cairo_status(cr)));
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  // The writer numbers its page in thousandths of an inch with 16 bits.
  if (page.width > 32767 || page.height > 32767) return 0;
  const std::string again = write_wmf(page);
  WmfReader fresh;
  Page back;
  const Status st = fresh.Read(again, &back);
  FUZZ_CHECK(st.ok(), "the page written again does not read back: %s", st.message().c_str());
  return 0;
}
