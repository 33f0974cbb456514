// Compression of content streams against a stream compressed before. The
// pages of one form are mostly the same lines (labels, rules, boxes) with a
// few lines of their own; compressing each page from scratch finds the same
// matches again on every page. A model keeps how one page was compressed:
// the lines of a later page that the model has too are written with the
// model's matches (their distances recomputed for where the lines fall now),
// and only the rest is searched for matches. The result is an ordinary zlib
// stream of the page; only its size and speed depend on the model.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ech35::pdf {

// n bytes of a and of b alike: compared in place, eight at a time. The lines
// and texts compared are some tens of bytes, for which a call to memcmp
// costs more than the comparing.
inline bool same_bytes(const char* a, const char* b, size_t n) {
  uint64_t x, y;
  if (n < 8) {
    if (n >= 4) {  // a face's name: the first four and the last four, which may overlap
      uint32_t p, q, r, t;
      std::memcpy(&p, a, 4);
      std::memcpy(&q, b, 4);
      std::memcpy(&r, a + n - 4, 4);
      std::memcpy(&t, b + n - 4, 4);
      return p == q && r == t;
    }
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  for (size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  std::memcpy(&x, a + n - 8, 8);  // the last eight, overlapping those before
  std::memcpy(&y, b + n - 8, 8);
  return x == y;
}
inline bool same_text(const std::string& a, const std::string& b) {
  return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}

struct Huffman;

// A stream and how it was compressed.
class StreamModel {
 public:
  explicit StreamModel(std::string bytes);
  ~StreamModel();
  StreamModel(const StreamModel&) = delete;
  StreamModel& operator=(const StreamModel&) = delete;

  // A run of bytes as the model compressed them: len literals from pos
  // (dist 0), or a copy of len bytes from dist bytes back, from the line
  // source_line.
  struct Token {
    uint32_t pos;
    uint16_t len;
    uint16_t dist;
    uint32_t source_line;
  };

 private:
  friend class ModelDeflater;
  std::string bytes_;
  std::vector<uint32_t> line_start_;   // the lines' first bytes, and bytes_.size() last
  std::vector<uint64_t> line_hash_;
  std::vector<int32_t> line_slot_;     // line numbers by hash (open addressing, -1 free)
  std::vector<int32_t> next_same_;     // the next line with the same hash, -1 none
  std::vector<uint32_t> line_of_;      // the line of each byte
  std::vector<Token> tokens_;
  std::vector<uint32_t> token_of_;     // the token holding each byte
  std::vector<uint64_t> bits_;         // the tokens as the model's codes write them
  std::vector<uint64_t> bit_of_;       // where each token's bits start, and the end
  std::unique_ptr<const Huffman> huffman_;  // codes for the symbols the model uses most
};

// Compresses streams into the zlib format. Keeps its tables from stream to
// stream; one per thread.
class ModelDeflater {
 public:
  ModelDeflater();
  // The zlib stream of in into out, in's lines that model has written with
  // the model's matches (model may be null: every byte is searched).
  // Returns the share of in's bytes found in the model's lines (0 to 1).
  double Deflate(std::string_view in, const StreamModel* model, std::string& out);
  // The most bytes Deflate makes of n bytes.
  static size_t Bound(size_t n) { return 2 * n + 512; }

 private:
  struct Writer;
  void Fresh(Writer& w, uint32_t from, uint32_t to);
  void Run(Writer& w, uint32_t page_at, uint32_t first, uint32_t end);
  bool Source(uint32_t line, uint32_t model_pos, uint32_t len, uint32_t here, uint32_t* there) const;

  std::string_view in_;
  const StreamModel* model_ = nullptr;
  std::vector<uint32_t> head_;           // this stream's positions by hash (searched bytes only), plus base_
  std::vector<uint32_t> prev_;           // the position before with the same hash, plus base_
  uint32_t base_ = 1;
  std::vector<uint8_t> buffer_;          // the stream being compressed
  // Where a model line was last written in this stream: its first head
  // bytes from start, its last tail bytes up to end (start -1: nowhere).
  struct Placed {
    int32_t start = -1;
    uint32_t end = 0, head = 0, tail = 0;
  };
  std::vector<Placed> placed_;
};

}  // namespace ech35::pdf
