// Pages as Windows metafiles: a placeable WMF of 1000 units per inch in
// MM_ANISOTROPIC mapping, written with libUEMF from a display list, and read
// back into one. The reader knows the records the writer uses (fonts, pens,
// brushes, text, rectangles, lines, clipping, stretched DIBs) and skips the
// others.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/page_model.h"

namespace ech35 {

// The page as the bytes of a WMF file. Thread-safe (libUEMF keeps global
// state; calls are serialised).
std::string write_wmf(const Page& page);

// Reads WMF files into display lists. One reader for a sequence of pages
// shares the pictures that recur from page to page, so a logo printed on every
// page is decoded once and drawn from the same bitmap.
class WmfReader {
 public:
  Status Read(std::string_view bytes, Page* page);
  Status ReadFile(const std::string& path, Page* page);

 private:
  std::shared_ptr<const Bitmap> Picture(const char* dib, size_t limit);
  std::map<size_t, std::pair<std::string, std::shared_ptr<const Bitmap>>> pictures_;
};

}  // namespace ech35
