// A list of short texts (invoice consecutives and the like) kept in a few
// bytes each: a string object is 32 bytes and often a block of its own, and
// a queue may name hundreds of thousands. Consecutives mostly begin as the
// one before them ("FV00000001", "FV00000002"), so each entry is kept as the
// length of the beginning it shares with the entry before it and the rest of
// its bytes, and an entry that is the one before it counted up by one
// ("FV00000009" after "FV00000008", the usual queue of a range of invoices)
// as one byte; every kBlock-th entry is kept whole, and where it begins is
// noted, so that an entry is read from the one of its block kept whole.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ech35 {

class TextList {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Entry i (from 0); i < size().
  std::string operator[](size_t i) const {
    size_t at = blocks_[i / kBlock];
    std::string text;
    for (size_t k = i - i % kBlock;; ++k) {
      const size_t head = read_number(&at);
      if (head == kNext) {
        count_up(text);
      } else {
        const size_t rest = read_number(&at);
        text.resize(head >> 1);
        text.append(bytes_, at, rest);
        at += rest;
      }
      if (k == i) return text;
    }
  }
  void push_back(std::string_view text) {
    if (text.size() + 20 > UINT32_MAX - bytes_.size()) throw std::length_error("a text list holds at most 4 GiB");
    size_t shared = 0;
    if (size_ % kBlock == 0) {
      blocks_.push_back(static_cast<uint32_t>(bytes_.size()));
    } else if (is_next(last_, text)) {
      write_number(kNext);
      last_.assign(text);
      ++size_;
      return;
    } else {
      while (shared < last_.size() && shared < text.size() && last_[shared] == text[shared]) ++shared;
    }
    write_number(shared << 1 | 1);
    write_number(text.size() - shared);
    bytes_.append(text.substr(shared));
    last_.assign(text);
    ++size_;
  }
  // Appends every entry of other.
  void append(const TextList& other) {
    if (empty()) {
      *this = other;
      return;
    }
    for (size_t i = 0; i < other.size(); ++i) push_back(other[i]);
  }
  void clear() { *this = TextList(); }

 private:
  static constexpr size_t kBlock = 16;
  // An entry's first number: the entry before counted up by one; else the
  // length it shares with the entry before, times two, plus one.
  static constexpr size_t kNext = 0;
  // The text counted up by one in its last digits, its length kept
  // ("A09" to "A10"); false (and text unchanged) when it does not end in a
  // digit or its digits are all nines.
  static bool count_up(std::string& text) {
    size_t i = text.size();
    while (i > 0 && text[i - 1] == '9') --i;
    if (i == 0 || text[i - 1] < '0' || text[i - 1] > '8') return false;
    ++text[i - 1];
    for (; i < text.size(); ++i) text[i] = '0';
    return true;
  }
  // Whether text is before counted up by one.
  static bool is_next(const std::string& before, std::string_view text) {
    if (before.size() != text.size()) return false;
    std::string up = before;
    return count_up(up) && up == text;
  }
  // A length in 7-bit groups, the last group without the top bit.
  void write_number(size_t n) {
    for (; n >= 0x80; n >>= 7) bytes_ += static_cast<char>(0x80 | (n & 0x7F));
    bytes_ += static_cast<char>(n);
  }
  size_t read_number(size_t* at) const {
    size_t n = 0;
    for (int shift = 0;; shift += 7) {
      const auto b = static_cast<unsigned char>(bytes_[(*at)++]);
      n |= static_cast<size_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return n;
    }
  }

  std::string bytes_;
  std::vector<uint32_t> blocks_;  // where each block's first entry begins
  std::string last_;              // the entry added last
  size_t size_ = 0;
};

}  // namespace ech35
