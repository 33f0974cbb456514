// Pictures for image controls: PNG, JPEG, BMP and GIF files read with
// stb_image into bitmaps of the page model, and the PNG form pictures take
// inside page images.
//
// Every picture is bounded before it is decoded: its header is read first,
// and one of more than kMaxPicturePixels pixels is not decoded at all (a
// 12-megapixel photograph fits; a picture 16,384 pixels a side, 782 KB on
// disk, would take a gigabyte). A logo is scaled once to the resolution its
// rectangle needs, kLogoDpi, so that the pages that carry it stay small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "page/page_model.h"

namespace ech35 {

// The most pixels (width x height) a picture may have: 4096 x 4096.
constexpr int64_t kMaxPicturePixels = int64_t{4096} * 4096;
// The largest picture file read (bytes).
constexpr int64_t kMaxPictureFileBytes = int64_t{64} << 20;
// Logos are drawn with at most this many pixels per inch of their rectangle.
constexpr int kLogoDpi = 300;

// Decodes a picture file's bytes into a bitmap; transparent parts go over
// white. nullptr when the bytes are not a picture this reads, or when the
// picture has more than kMaxPicturePixels (then *why says so, if given).
std::shared_ptr<const Bitmap> decode_picture(std::string_view bytes, std::string* why = nullptr);

// A logo fitted into box: the bitmap, scaled down to kLogoDpi of the part of
// box it fills when more detailed than that, and where it goes.
struct FittedPicture {
  std::shared_ptr<const Bitmap> bitmap;  // nullptr: nothing to draw
  PageRect dest;
};

// The picture in file fitted into box (keeping its proportions, centred).
// Nothing to draw when the file is missing, unreadable, not a picture or
// larger than kMaxPicturePixels (check_picture says why). Results are kept
// per file (its modification time and size) and box, so a logo on every page
// is read and scaled once. Thread-safe.
FittedPicture load_picture(const std::string& file, const PageRect& box);

// What a picture file named for an image control is: exists, when anything
// is under the name; problem, why it cannot be drawn ("" when it can, and
// when nothing is there): a folder, a FIFO, an empty, unreadable, damaged or
// cut short file, one that is not a picture, one beyond the limits above.
// Kept per file (its modification time and size). Thread-safe.
struct PictureCheck {
  bool exists = false;
  std::string problem;
};
PictureCheck check_picture(const std::string& file);

// Forgets every picture read (tests that rewrite a file in the same
// instant).
void forget_pictures();

// The part of box that a picture of w x h pixels fills when stretched into it
// keeping its proportions, centred.
PageRect fit_image(const PageRect& box, int w, int h);

// The bitmap scaled to w x h pixels (averaging the pixels it covers).
std::shared_ptr<const Bitmap> scale_bitmap(const Bitmap& b, int w, int h);

// The bitmap as a PNG file's bytes (8-bit RGB, deflated with zlib).
std::string encode_png(const Bitmap& b);

}  // namespace ech35
