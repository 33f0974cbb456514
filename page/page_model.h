// The page model: one display list per page, in thousandths of an inch from the
// top-left corner of the paper. The report engine lays a page out once into a
// display list; the WMF writer stores it, the WMF reader gives it back, and the
// cairo outputs draw it. No output lays anything out on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace ech35 {

// A font as the page names it: the designed face ("Arial", "Garamond"), the
// character height (em size) in thousandths of an inch, the weight (400
// regular, 700 bold) and the colour (0x00BBGGRR).
struct PageFont {
  std::string face;
  int height = 111;
  int weight = 400;
  int32_t color = 0;
  bool operator==(const PageFont&) const = default;
};

// The font height of a size in points (8 pt is 111).
int font_height_of_points(double points);

struct PageRect {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  bool operator==(const PageRect&) const = default;
};

enum class TextAnchor : uint8_t { Left, Right, Centre };

// One line of text. (x, baseline) is the reference point: the left end, the
// right end or the middle of the text, as anchor says. When opaque, box is
// filled with white before the text is drawn; when clipped, the text is cut at
// box.
struct TextRun {
  PageFont font;
  int x = 0, baseline = 0;
  TextAnchor anchor = TextAnchor::Left;
  bool opaque = false;
  bool clipped = false;
  PageRect box;
  std::string text;  // Windows-1252, no NUL
  bool operator==(const TextRun&) const = default;
};

// A rectangle outline of the given pen width; filled with fill when has_fill.
struct RectOp {
  PageRect r;
  int pen = 10;
  bool has_fill = false;
  int32_t fill = 0xFFFFFF;
  bool operator==(const RectOp&) const = default;
};

struct LineOp {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int pen = 10;
  bool operator==(const LineOp&) const = default;
};

// A picture of w x h pixels, rows top-down, 3 bytes per pixel in B, G, R order,
// each row padded to 4 bytes (the layout of a 24-bit DIB, but top-down).
struct Bitmap {
  int width = 0, height = 0;
  int stride = 0;
  std::vector<uint8_t> bgr;
  bool operator==(const Bitmap& o) const {
    return width == o.width && height == o.height && stride == o.stride && bgr == o.bgr;
  }
};

// A picture stretched over dest.
struct ImageOp {
  PageRect dest;
  std::shared_ptr<const Bitmap> bitmap;
  bool operator==(const ImageOp& o) const {
    return dest == o.dest && (bitmap == o.bitmap || (bitmap && o.bitmap && *bitmap == *o.bitmap));
  }
};

// Everything up to the matching ClipEnd is cut at r.
struct ClipBegin {
  PageRect r;
  bool operator==(const ClipBegin&) const = default;
};
struct ClipEnd {
  bool operator==(const ClipEnd&) const = default;
};

using PageOp = std::variant<TextRun, RectOp, LineOp, ImageOp, ClipBegin, ClipEnd>;

struct Page {
  int width = 8500, height = 11000;  // the paper
  std::vector<PageOp> ops;
  bool operator==(const Page&) const = default;
  void clear() { ops.clear(); }
};

// Pages that are laid out again over the pages finished before them: a page
// shared by Share goes back to the pool when its last reader lets go, its
// display list and texts whole, and Take gives it out again, so that laying a
// page out over it reuses their memory instead of allocating anew. The pool
// keeps a bounded number; pages beyond them are freed. Thread-safe.
class PagePool : public std::enable_shared_from_this<PagePool> {
 public:
  PagePool() = default;
  PagePool(const PagePool&) = delete;
  PagePool& operator=(const PagePool&) = delete;

  // A page to lay out: one given back, or a new one. Its ops are those of a
  // page gone before, to be written over.
  std::unique_ptr<Page> Take();
  // The page for its readers; it comes back when the last of them lets go.
  // The pool must be held by a shared_ptr (the page's holders keep it).
  std::shared_ptr<const Page> Share(std::unique_ptr<Page> page);

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<Page>> free_;
};

// Draws a page laid out for a sheet of from_w x from_h onto the page's own
// sheet (page.width x page.height): scaled uniformly, as large as fits, and
// centred. Positions, sizes, font heights and pen widths all scale, so the
// page looks the same, only smaller or larger. A landscape page of the
// portrait form is made this way.
void fit_page(Page& page, int from_w, int from_h);

}  // namespace ech35
