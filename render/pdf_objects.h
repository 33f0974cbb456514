// The PDF writer's book of objects: where each object begins in the file
// (for the cross-reference table) and which objects are the pages (for the
// page tree), both written at the end of the file. A document of 100,000
// pages has 200,000 objects, so neither is kept as a plain vector: 8 bytes an
// offset came to 1.6 MB, and twice that while the vector grew.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace ech35::pdf {

// The offset of every object, by number. Objects 1 to kLast are written last
// (the catalogue and the page tree name everything before them), so their
// offsets are set apart; every other object is numbered as it is begun, at
// an offset past the one before it. Pages come as two objects each (a stream
// and the page), so the distance from an object to the one before is nearly
// that of two objects before: what it differs by is kept, in seven-bit
// groups (about two bytes a page). A deque grows in small blocks that never
// move.
class ObjectOffsets {
 public:
  static constexpr int kLast = 3;  // 1 catalogue, 2 pages, 3 resources

  // The number of the object that begins at offset, the next in the file.
  // REQUIRES: offset is not before the offset of the object added last.
  int Add(int64_t offset) {
    const int64_t d = offset - last_;
    int64_t& guess = distances_[count_ % 2];
    // Zigzag: small differences either way take few groups.
    uint64_t z = d >= guess ? 2 * static_cast<uint64_t>(d - guess) : 2 * static_cast<uint64_t>(guess - d) - 1;
    for (; z >= 0x80; z >>= 7) deltas_.push_back(static_cast<uint8_t>(z | 0x80));
    deltas_.push_back(static_cast<uint8_t>(z));
    guess = d;
    last_ = offset;
    return kLast + 1 + count_++;
  }
  // The offset of object n, 1 <= n <= kLast.
  void SetLast(int n, int64_t offset) { fixed_.at(static_cast<size_t>(n)) = offset; }
  // The entries of the table: object 0 (the free one, offset 0) and every
  // object after it.
  int size() const { return kLast + 1 + count_; }
  // Calls f(offset) for object 0, 1, ... size() - 1 in turn.
  template <typename F>
  void ForEach(F&& f) const {
    for (int64_t o : fixed_) f(o);
    int64_t at = 0;
    int64_t distances[2] = {0, 0};
    auto p = deltas_.begin();
    for (int i = 0; i < count_; ++i) {
      uint64_t z = 0;
      for (int shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        z |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (b < 0x80) break;
      }
      int64_t& d = distances[i % 2];
      d = z % 2 == 0 ? d + static_cast<int64_t>(z / 2) : d - static_cast<int64_t>(z / 2) - 1;
      at += d;
      f(at);
    }
  }

 private:
  std::vector<int64_t> fixed_ = std::vector<int64_t>(kLast + 1, 0);
  std::deque<uint8_t> deltas_;
  int64_t last_ = 0;
  int64_t distances_[2] = {0, 0};  // of the objects added last, by the parity of their place
  int count_ = 0;
};

// The numbers of the page objects, in page order. A page's object follows
// its content stream, and the next page's stream follows the page, so the
// numbers mostly go up by two: they are kept as runs of such numbers, and a
// picture's object between two pages begins a new run.
class PageNumbers {
 public:
  void Add(int n) {
    if (!runs_.empty() && runs_.back().first + 2 * static_cast<int64_t>(runs_.back().count) == n)
      ++runs_.back().count;
    else
      runs_.push_back({n, 1});
    ++size_;
  }
  size_t size() const { return size_; }
  // Calls f(number) for every page in turn.
  template <typename F>
  void ForEach(F&& f) const {
    for (const Run& r : runs_)
      for (int k = 0; k < r.count; ++k) f(r.first + 2 * k);
  }

 private:
  struct Run {
    int first;
    int count;
  };
  std::vector<Run> runs_;
  size_t size_ = 0;
};

}  // namespace ech35::pdf
