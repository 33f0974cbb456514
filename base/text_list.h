// A list of short texts (invoice consecutives and the like) kept as one
// buffer of their bytes and where each ends: a few bytes an entry besides
// the text, against a string object of 32 bytes and often a block of its own.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ech35 {

class TextList {
 public:
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // Entry i (from 0); i < size().
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }
  // Where each ends is held in 32 bits: the list holds at most 4 GiB.
  void push_back(std::string_view text) {
    if (text.size() > UINT32_MAX - bytes_.size()) throw std::length_error("a text list holds at most 4 GiB");
    bytes_ += text;
    ends_.push_back(static_cast<uint32_t>(bytes_.size()));
  }
  void clear() {
    bytes_.clear();
    ends_.clear();
  }
  // Appends every entry of other, with room for them alone.
  void append(const TextList& other) {
    if (other.bytes_.size() > UINT32_MAX - bytes_.size()) throw std::length_error("a text list holds at most 4 GiB");
    bytes_.reserve(bytes_.size() + other.bytes_.size());
    ends_.reserve(ends_.size() + other.ends_.size());
    const auto base = static_cast<uint32_t>(bytes_.size());
    bytes_ += other.bytes_;
    for (const uint32_t e : other.ends_) ends_.push_back(base + e);
  }

 private:
  std::string bytes_;
  std::vector<uint32_t> ends_;
};

}  // namespace ech35
