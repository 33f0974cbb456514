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
// an offset past the one before it, and kept as the distance from it in
// seven-bit groups (two bytes for a page's stream or a page). A deque grows
// in small blocks that never move.
class ObjectOffsets {
 public:
  static constexpr int kLast = 3;  // 1 catalogue, 2 pages, 3 resources

  // The number of the object that begins at offset, the next in the file.
  // REQUIRES: offset is not before the offset of the object added last.
  int Add(int64_t offset) {
    uint64_t d = static_cast<uint64_t>(offset - last_);
    for (; d >= 0x80; d >>= 7) deltas_.push_back(static_cast<uint8_t>(d | 0x80));
    deltas_.push_back(static_cast<uint8_t>(d));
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
    auto p = deltas_.begin();
    for (int i = 0; i < count_; ++i) {
      uint64_t d = 0;
      for (int shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        d |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (b < 0x80) break;
      }
      at += static_cast<int64_t>(d);
      f(at);
    }
  }

 private:
  std::vector<int64_t> fixed_ = std::vector<int64_t>(kLast + 1, 0);
  std::deque<uint8_t> deltas_;
  int64_t last_ = 0;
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
