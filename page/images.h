// Pictures for image controls: PNG, JPEG, BMP and GIF files read with
// stb_image into bitmaps of the page model, and the device-independent
// bitmaps (DIBs) they become inside page images.
//
// Every picture is bounded before it is decoded: its header is read first,
// and one of more than kMaxPicturePixels pixels is not decoded at all (a
// 12-megapixel photograph fits; a picture 16,384 pixels a side, 782 KB on
// disk, would take a gigabyte). A logo is scaled once to the resolution its
// rectangle needs, kLogoDpi, and held in at most 256 colours, so that the
// pages that carry it stay small: its page image stores it as a palette
// bitmap of 8 bits a pixel or fewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "page/page_model.h"

namespace ech35 {

// The most pixels (width x height) a picture may have: 4096 x 4096.
constexpr int64_t kMaxPicturePixels = int64_t{4096} * 4096;
// The largest picture file read (bytes).
constexpr int64_t kMaxPictureFileBytes = int64_t{64} << 20;
// Logos are drawn with at most this many pixels per inch of their rectangle.
// A printer prints a coloured picture through a halftone screen of about 100
// to 150 lines per inch, so 200 pixels an inch is as sharp as a logo prints;
// and a page of the two demo logos (1.5 and 0.5 square inches) then holds
// about 82 KB of 8-bit pixels, under the 100 KB a page image may take.
constexpr int kLogoDpi = 200;
// The colours a logo keeps (the most an 8-bit palette holds).
constexpr int kLogoColours = 256;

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

// The part of box that a picture of w x h pixels fills when stretched into it
// keeping its proportions, centred.
PageRect fit_image(const PageRect& box, int w, int h);

// The bitmap scaled to w x h pixels (averaging the pixels it covers).
std::shared_ptr<const Bitmap> scale_bitmap(const Bitmap& b, int w, int h);

// The bitmap as a PNG file's bytes (8-bit RGB, deflated with zlib).
std::string encode_png(const Bitmap& b);

// The bitmap with at most colours colours (2 to 256): the same bitmap when it
// has no more; else each pixel takes the colour of its group in a median cut
// of the bitmap's colours (groups split at the median of their widest
// channel, weighted by the pixels; a group's colour is its pixels' mean).
std::shared_ptr<const Bitmap> quantise_bitmap(const std::shared_ptr<const Bitmap>& b, int colours);

// The colours of a bitmap of at most 256 (0x00RRGGBB) in ascending order,
// and each pixel's index among them, one byte a pixel, rows top-down; false
// when it has more.
bool palette_indices(const Bitmap& b, std::vector<uint32_t>* colours, std::string* indices);

// The bitmap as a device-independent bitmap stretched over dest (thousandths
// of an inch): the 40-byte BITMAPINFOHEADER, the colour table, the pixel
// rows bottom-up, each padded to 4 bytes, uncompressed (BI_RGB). A bitmap of
// at most 2, 16 or 256 colours takes 1, 4 or 8 bits a pixel and a full
// colour table of its colours in ascending order (then zeros), its size
// given in the header; one of more takes 24 bits. The resolution fields give the pixels per metre of dest.
std::string encode_dib(const Bitmap& b, const PageRect& dest);

}  // namespace ech35
