// Replay of page-image files (the Windows metafiles the report engine writes)
// onto cairo: PDF, PNG and SVG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/file_system.h"

namespace ech35 {

// The most pixels a PNG of a page may have: a letter page at 600 dpi
// (5,100 x 6,600 = 33.7 million pixels, 135 MB while drawn) is the largest
// a user needs.
constexpr int64_t kMaxRenderPixels = 34000000;

enum class RenderFormat { Pdf, Png, Svg };

// The format named by a file's extension (.pdf, .png, .svg); false when none.
bool render_format_of(const std::string& path, RenderFormat* format);

// Replays the pages, in the order given, into out. A PDF holds every page (a
// page listed twice is printed twice); PNG and SVG take the first page only.
// dpi sets the resolution of PNG output. out is written through fs as an
// AtomicFile: whole when this returns Ok; on any failure as it was before.
// staged: out is staged into this batch instead of put in place. A PDF is
// titled title (UTF-8), or by the names of the page files.
Status render_pages(const std::vector<std::string>& wmf_pages, const std::string& out, RenderFormat format,
                    double dpi = 150, FileSystem& fs = default_file_system(), FileBatch* staged = nullptr,
                    const std::string& title = "");

// The title of a PDF of page files: their names (the first and the last of
// more than two).
std::string title_of_pages(const std::vector<std::string>& wmf_pages);

}  // namespace ech35
