// Pages as Windows metafiles: a placeable WMF of 1000 units per inch in
// MM_ANISOTROPIC mapping, written from a display list, and read
// back into one. The reader knows the records the writer uses (fonts, pens,
// brushes, text, rectangles, lines, clipping, stretched DIBs) and skips the
// others. Pictures are stored as plain device-independent bitmaps of 1, 4, 8
// or 24 bits a pixel (encode_dib), the forms every reader of metafiles
// draws; each text carries the advance of every character, so that a reader
// that draws it in another face keeps it at its width; and the sheet is
// marked by a rectangle that draws nothing, for readers that size a picture
// from what it draws. The reader also reads 16- and 32-bit (bit fields too),
// run-length (RLE8, RLE4), PNG and JPEG bitmaps, and DIBSTRETCHBLT and
// DIBBITBLT records.
//
// The reader takes any bytes: each record is checked against what is left of
// the file and against the least its type needs before it is read, and each
// length, count and object number in it against the record. A file that fails
// a check is refused with a message naming the record's offset and type, and
// so is a picture that cannot be drawn as written (its declared sizes
// disagree with its bytes, a form not drawn, more pixels than a picture may
// have: the pictures of one page decode to at most 4 x kMaxPicturePixels).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "page/page_model.h"

namespace ech35 {

// The page as the bytes of a WMF file ("" for a page too large for the
// format's 16-bit frame). Thread-safe (the records of pictures are made with
// libUEMF, which keeps global state: those calls are serialised).
std::string write_wmf(const Page& page);

// The object table of a metafile being read. A new object takes the lowest
// free slot, as the format defines; a record numbers its object with 16 bits,
// so there are at most kMaxSlots. Every operation looks at a bounded number
// of words (two levels of occupancy bits), so reading is linear in the
// number of records (a group skipped as full is not looked at again until a
// slot in it is freed).
class WmfObjectTable {
 public:
  static constexpr size_t kMaxSlots = 65536;
  // The slot the new object takes; kMaxSlots when every slot is taken.
  size_t Insert();
  void Remove(size_t slot);
  bool Occupied(size_t slot) const;
  // The words of occupancy bits looked at so far (the table's cost).
  uint64_t probes() const { return probes_; }

 private:
  std::array<uint64_t, kMaxSlots / 64> used_{};        // one bit a slot
  std::array<uint64_t, kMaxSlots / 64 / 64> summary_{};  // one bit a full word of used_
  size_t hint_ = 0;  // no word of summary_ below this has a free slot
  uint64_t probes_ = 0;
};

// Reads WMF files into display lists. One reader for a sequence of pages
// shares the pictures that recur from page to page, so a logo printed on every
// page is decoded once and drawn from the same bitmap.
class WmfReader {
 public:
  Status Read(std::string_view bytes, Page* page);
  Status ReadFile(const std::string& path, Page* page);
  // The object table of the last page read.
  const WmfObjectTable& objects() const { return objects_; }

 private:
  // The picture of a bitmap record's DIB; nullptr, and *why, when it cannot
  // be drawn as written.
  std::shared_ptr<const Bitmap> Picture(const uint8_t* dib, size_t avail, int64_t* budget, std::string* why);
  std::map<size_t, std::pair<std::string, std::shared_ptr<const Bitmap>>> pictures_;
  WmfObjectTable objects_;
  std::string bytes_;  // of the page read last by ReadFile
};

}  // namespace ech35
