#include "render/pdf_writer_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <queue>

namespace ech35::pdf {
namespace {

constexpr uint32_t kMinMatch = 4;  // matches are found by their first 4 bytes
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kWindow = 32768;
constexpr int kHashBits = 13;

uint32_t load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint32_t hash4(const char* p) { return (load32(p) * 2654435761u) >> (32 - kHashBits); }

static_assert(std::endian::native == std::endian::little, "the bit writer stores words little-endian");

struct Code {
  uint32_t bits;
  uint32_t count;
};

uint64_t line_hash(const char* p, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  for (; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 0x100000001B3ull;
  return h ^ (h >> 29);
}

// Where each line of s starts, s.size() last.
void split_lines(std::string_view s, std::vector<uint32_t>& starts) {
  starts.clear();
  const char* p = s.data();
  const char* end = p + s.size();
  // Eight bytes at a time: a line is some tens of bytes, too short for
  // memchr to pay for its call.
  starts.push_back(0);
  for (; p + 8 <= end; p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    w ^= 0x0A0A0A0A0A0A0A0Aull;  // a newline's byte becomes 0
    uint64_t zero = ~(((w & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | w | 0x7F7F7F7F7F7F7F7Full);
    while (zero != 0) {
      starts.push_back(static_cast<uint32_t>(p - s.data()) + static_cast<uint32_t>(__builtin_ctzll(zero)) / 8 + 1);
      zero &= zero - 1;
    }
  }
  for (; p < end; ++p)
    if (*p == '\n') starts.push_back(static_cast<uint32_t>(p - s.data()) + 1);
  if (starts.back() == s.size()) starts.pop_back();
  starts.push_back(static_cast<uint32_t>(s.size()));
}

uint32_t match_length(const char* a, const char* b, uint32_t most) {
  uint32_t n = 0;
  while (n + 8 <= most) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y) / 8);
    n += 8;
  }
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

// The bytes alike at the ends of two texts (up to most), counted back from
// a_end and b_end eight at a time: the last bytes in memory are the top
// bytes of a word.
uint32_t match_length_back(const char* a_end, const char* b_end, uint32_t most) {
  uint32_t n = 0;
  while (n + 8 <= most) {
    uint64_t x, y;
    std::memcpy(&x, a_end - n - 8, 8);
    std::memcpy(&y, b_end - n - 8, 8);
    if (x != y) return n + static_cast<uint32_t>(__builtin_clzll(x ^ y) / 8);
    n += 8;
  }
  while (n < most && a_end[-1 - static_cast<ptrdiff_t>(n)] == b_end[-1 - static_cast<ptrdiff_t>(n)]) ++n;
  return n;
}

uint32_t reversed(uint32_t code, uint32_t n) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < n; ++i) r |= ((code >> i) & 1) << (n - 1 - i);
  return r;
}

// The lengths of a Huffman code for the counts (0: a symbol without a
// code), none longer than limit: the counts are flattened until the code
// fits. A code has at least two symbols (a lone one is not a whole code).
std::vector<uint8_t> code_lengths(std::vector<uint32_t> counts, uint32_t limit) {
  const size_t n = counts.size();
  std::vector<uint8_t> lengths(n, 0);
  std::vector<int> used;
  for (size_t i = 0; i < n; ++i)
    if (counts[i] > 0) used.push_back(static_cast<int>(i));
  if (used.size() < 2) {
    for (size_t i = 0; i < n && used.size() < 2; ++i)
      if (counts[i] == 0) counts[i] = 1, used.push_back(static_cast<int>(i));
  }
  for (;;) {
    // Nodes 0..n-1 the symbols, n.. the joins; the two lightest joined first.
    using Node = std::pair<uint64_t, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<>> heap;
    std::vector<int> parent(2 * n, -1);
    for (int i : used) heap.push({counts[static_cast<size_t>(i)], i});
    int next = static_cast<int>(n);
    while (heap.size() > 1) {
      const Node a = heap.top();
      heap.pop();
      const Node b = heap.top();
      heap.pop();
      parent[static_cast<size_t>(a.second)] = parent[static_cast<size_t>(b.second)] = next;
      heap.push({a.first + b.first, next++});
    }
    uint32_t longest = 0;
    for (int i : used) {
      uint32_t depth = 0;
      for (int at = i; parent[static_cast<size_t>(at)] >= 0; at = parent[static_cast<size_t>(at)]) ++depth;
      lengths[static_cast<size_t>(i)] = static_cast<uint8_t>(depth);
      longest = std::max(longest, depth);
    }
    if (longest <= limit) return lengths;
    for (int i : used) counts[static_cast<size_t>(i)] = (counts[static_cast<size_t>(i)] + 1) / 2;
  }
}

// The canonical codes of the lengths, bits reversed (deflate sends Huffman
// codes from their top bit, the bit writer from the bottom).
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
  uint32_t count[16] = {}, next[16] = {};
  for (uint8_t l : lengths) ++count[l];
  count[0] = 0;
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i] > 0) codes[i] = reversed(next[lengths[i]]++, lengths[i]);
  return codes;
}

// The length symbol of len (3 to 258), its extra bits and their value.
void length_symbol(uint32_t len, uint32_t* symbol, uint32_t* extra_bits, uint32_t* extra) {
  const uint32_t x = len - 3;
  *extra_bits = 0;
  *extra = 0;
  if (len == 258) {
    *symbol = 285;
  } else if (x < 8) {
    *symbol = 257 + x;
  } else {
    const uint32_t k = 31 - static_cast<uint32_t>(__builtin_clz(x));
    *extra_bits = k - 2;
    *symbol = 257 + 4 * (k - 1) + ((x >> *extra_bits) & 3);
    *extra = x & ((1u << *extra_bits) - 1);
  }
}
// The distance symbol of dist (1 to 32768) and its extra bits.
uint32_t distance_symbol(uint32_t dist, uint32_t* extra_bits, uint32_t* extra) {
  const uint32_t x = dist - 1;
  if (x < 4) {
    *extra_bits = 0;
    *extra = 0;
    return x;
  }
  const uint32_t k = 31 - static_cast<uint32_t>(__builtin_clz(x));
  *extra_bits = k - 1;
  *extra = x & ((1u << *extra_bits) - 1);
  return 2 * k + ((x >> *extra_bits) & 1);
}

}  // namespace

// The codes of one deflate block, with the extra bits of each length in
// place, and the block's first bits (the code lengths of a dynamic block).
struct Huffman {
  std::array<Code, 256> literal;
  std::array<Code, kMaxMatch + 1> length;
  std::array<Code, 30> distance;
  Code end;
  std::vector<Code> header;

  // lit_len: the lengths of the literal/length codes (286 or 288),
  // dist: of the 30 distance codes.
  Huffman(const std::vector<uint8_t>& lit_len, const std::vector<uint8_t>& dist, bool dynamic) {
    const std::vector<uint32_t> lc = canonical_codes(lit_len), dc = canonical_codes(dist);
    for (uint32_t c = 0; c < 256; ++c) literal[c] = {lc[c], lit_len[c]};
    end = {lc[256], lit_len[256]};
    for (uint32_t len = 3; len <= kMaxMatch; ++len) {
      uint32_t symbol, extra_bits, extra;
      length_symbol(len, &symbol, &extra_bits, &extra);
      length[len] = {lc[symbol] | extra << lit_len[symbol], lit_len[symbol] + extra_bits};
    }
    for (uint32_t d = 0; d < 30; ++d) distance[d] = {dc[d], dist[d]};
    if (!dynamic) {
      header.push_back({0b011, 3});  // the last block, fixed codes
      return;
    }
    header.push_back({0b101, 3});  // the last block, codes of its own
    header.push_back({static_cast<uint32_t>(lit_len.size() - 257), 5});
    header.push_back({static_cast<uint32_t>(dist.size() - 1), 5});
    // The lengths, each length once and then repeated (code 16, 3 to 6
    // more); no length is 0, so the codes for runs of zeros are not needed.
    std::vector<uint8_t> all(lit_len);
    all.insert(all.end(), dist.begin(), dist.end());
    std::vector<std::pair<uint32_t, uint32_t>> rle;  // (symbol, repeats beyond 3)
    for (size_t i = 0; i < all.size();) {
      rle.push_back({all[i], 0});
      size_t j = i + 1;
      while (j < all.size() && all[j] == all[i]) ++j;
      size_t more = j - i - 1;
      while (more >= 3) {
        const size_t r = std::min<size_t>(more, 6);
        rle.push_back({16, static_cast<uint32_t>(r - 3)});
        more -= r;
      }
      for (; more > 0; --more) rle.push_back({all[i], 0});
      i = j;
    }
    std::vector<uint32_t> counts(19, 0);
    for (const auto& [symbol, extra] : rle) ++counts[symbol];
    const std::vector<uint8_t> cl = code_lengths(counts, 7);
    const std::vector<uint32_t> cc = canonical_codes(cl);
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint32_t sent = 19;
    while (sent > 4 && cl[kOrder[sent - 1]] == 0) --sent;
    header.push_back({sent - 4, 4});
    for (uint32_t i = 0; i < sent; ++i) header.push_back({cl[kOrder[i]], 3});
    for (const auto& [symbol, extra] : rle) {
      header.push_back({cc[symbol], cl[symbol]});
      if (symbol == 16) header.push_back({extra, 2});
    }
  }
};

namespace {

// Deflate's fixed codes: for a stream compressed without a model.
const Huffman& fixed_huffman() {
  static const Huffman h = [] {
    std::vector<uint8_t> lit_len(288, 8);
    std::fill(lit_len.begin() + 144, lit_len.begin() + 256, 9);
    std::fill(lit_len.begin() + 256, lit_len.begin() + 280, 7);
    return Huffman(lit_len, std::vector<uint8_t>(30, 5), false);
  }();
  return h;
}

}  // namespace

// The bits of one block into a buffer, then a zlib stream into out.
struct ModelDeflater::Writer {
  Writer(std::vector<uint8_t>& buffer, size_t in_size, const Huffman& h) : h_(h) {
    if (buffer.size() < Bound(in_size)) buffer.resize(Bound(in_size));  // at most 15 bits a literal: see Bound
    start_ = p_ = buffer.data();
    *p_++ = 0x78;  // zlib: deflate, 32 KiB window, fastest
    *p_++ = 0x01;
    for (const Code& c : h.header) Put(c.bits, c.count);
  }
  void Literal(unsigned char c) {
    const Code& k = h_.literal[c];
    Put(k.bits, k.count);
  }
  void Match(uint32_t len, uint32_t dist) {
    const Code& l = h_.length[len];
    Put(l.bits, l.count);
    uint32_t extra_bits, extra;
    const Code& d = h_.distance[distance_symbol(dist, &extra_bits, &extra)];
    Put(d.bits | extra << d.count, d.count + extra_bits);
  }
  // Bits from..to of words (the word after the last one read too).
  void Copy(const std::vector<uint64_t>& words, uint64_t from, uint64_t to) {
    for (; from + 32 <= to; from += 32) Put(Word(words, from), 32);
    if (from < to) Put(Word(words, from) & ((uint64_t{1} << (to - from)) - 1), static_cast<uint32_t>(to - from));
  }
  void Finish(std::string_view in, std::string& out) {
    Put(h_.end.bits, h_.end.count);
    while (n_ > 0) {
      *p_++ = static_cast<uint8_t>(acc_);
      acc_ >>= 8;
      n_ = n_ > 8 ? n_ - 8 : 0;
    }
    const uint32_t adler = libdeflate_adler32(1, in.data(), in.size());
    for (int s = 24; s >= 0; s -= 8) *p_++ = static_cast<uint8_t>(adler >> s);
    out.assign(reinterpret_cast<const char*>(start_), static_cast<size_t>(p_ - start_));
  }

 private:
  static uint64_t Word(const std::vector<uint64_t>& words, uint64_t at) {
    const uint64_t shift = at % 64;
    uint64_t v = words[at / 64] >> shift;
    if (shift > 32) v |= words[at / 64 + 1] << (64 - shift);
    return v & 0xFFFFFFFFu;
  }
  // count <= 32: the bits waiting are fewer than 32.
  void Put(uint64_t bits, uint32_t count) {
    acc_ |= bits << n_;
    n_ += count;
    if (n_ >= 32) {
      const uint32_t word = static_cast<uint32_t>(acc_);
      std::memcpy(p_, &word, 4);  // little-endian: the first bits in the first byte
      p_ += 4;
      acc_ >>= 32;
      n_ -= 32;
    }
  }
  const Huffman& h_;
  uint8_t* start_;
  uint8_t* p_;
  uint64_t acc_ = 0;
  uint32_t n_ = 0;
};

StreamModel::StreamModel(std::string bytes) : bytes_(std::move(bytes)) {
  const char* s = bytes_.data();
  const uint32_t size = static_cast<uint32_t>(bytes_.size());
  split_lines(bytes_, line_start_);
  const size_t lines = line_start_.size() - 1;
  line_hash_.resize(lines);
  line_of_.resize(size);
  size_t slots = 16;
  while (slots < 2 * lines) slots *= 2;
  line_slot_.assign(slots, -1);
  next_same_.assign(lines, -1);
  for (size_t l = 0; l < lines; ++l) {
    const uint32_t a = line_start_[l], b = line_start_[l + 1];
    line_hash_[l] = line_hash(s + a, b - a);
    std::fill(line_of_.begin() + a, line_of_.begin() + b, static_cast<uint32_t>(l));
  }
  // Each hash's slot holds its first line; the others follow by next_same_.
  for (size_t l = lines; l-- > 0;) {
    size_t at = line_hash_[l] & (slots - 1);
    while (line_slot_[at] >= 0 && line_hash_[static_cast<size_t>(line_slot_[at])] != line_hash_[l]) at = (at + 1) & (slots - 1);
    next_same_[l] = line_slot_[at];
    line_slot_[at] = static_cast<int32_t>(l);
  }
  // The model's own matches: every position in the chains, the longest of
  // a few candidates. Done once per model, so it searches harder than a page.
  std::vector<int32_t> head(size_t{1} << kHashBits, -1), prev(size, -1);
  auto literal = [&](uint32_t at) {
    if (!tokens_.empty() && tokens_.back().dist == 0 && tokens_.back().len < 0xFFFF &&
        tokens_.back().pos + tokens_.back().len == at)
      ++tokens_.back().len;
    else
      tokens_.push_back({at, 1, 0, 0});
  };
  auto insert = [&](uint32_t at) {
    const uint32_t h = hash4(s + at);
    prev[at] = head[h];
    head[h] = static_cast<int32_t>(at);
  };
  for (uint32_t i = 0; i < size;) {
    if (size - i < kMinMatch) {
      literal(i++);
      continue;
    }
    uint32_t best = 0, best_dist = 0;
    const uint32_t most = std::min(kMaxMatch, size - i);
    int depth = 32;
    for (int32_t c = head[hash4(s + i)]; c >= 0 && i - static_cast<uint32_t>(c) <= kWindow && depth-- > 0; c = prev[c]) {
      const uint32_t len = match_length(s + c, s + i, most);
      if (len > best) best = len, best_dist = i - static_cast<uint32_t>(c);
      if (len == most) break;
    }
    if (best >= kMinMatch) {
      tokens_.push_back({i, static_cast<uint16_t>(best), static_cast<uint16_t>(best_dist), 0});
      for (uint32_t k = 0; k < best; ++k)
        if (size - (i + k) >= kMinMatch) insert(i + k);
      i += best;
    } else {
      insert(i);
      literal(i++);
    }
  }
  for (Token& k : tokens_)
    if (k.dist != 0) k.source_line = line_of_[k.pos - k.dist];
  token_of_.resize(size);
  for (size_t t = 0; t < tokens_.size(); ++t)
    std::fill(token_of_.begin() + tokens_[t].pos, token_of_.begin() + tokens_[t].pos + tokens_[t].len,
              static_cast<uint32_t>(t));
  // Codes fitted to the model's symbols; every symbol keeps a code, as the
  // pages compressed with them have bytes and copies of their own.
  std::vector<uint32_t> lit_len(286, 1), dist(30, 1);
  for (const Token& k : tokens_) {
    if (k.dist == 0) {
      for (uint32_t i = 0; i < k.len; ++i) ++lit_len[static_cast<unsigned char>(s[k.pos + i])];
      continue;
    }
    uint32_t symbol, extra_bits, extra;
    length_symbol(k.len, &symbol, &extra_bits, &extra);
    ++lit_len[symbol];
    ++dist[distance_symbol(k.dist, &extra_bits, &extra)];
  }
  huffman_ = std::make_unique<const Huffman>(code_lengths(lit_len, 15), code_lengths(dist, 15), true);
  // The tokens' bits, as a stream written with these codes has them.
  uint64_t at = 0;
  auto put = [&](uint64_t v, uint32_t n) {
    if (at / 64 + 2 > bits_.size()) bits_.resize(at / 64 + 2, 0);  // a word to spare past the end
    bits_[at / 64] |= v << (at % 64);
    if (at % 64 + n > 64) bits_[at / 64 + 1] |= v >> (64 - at % 64);
    at += n;
  };
  bit_of_.reserve(tokens_.size() + 1);
  for (const Token& k : tokens_) {
    bit_of_.push_back(at);
    if (k.dist == 0) {
      for (uint32_t i = 0; i < k.len; ++i) put(huffman_->literal[static_cast<unsigned char>(s[k.pos + i])].bits,
                                              huffman_->literal[static_cast<unsigned char>(s[k.pos + i])].count);
      continue;
    }
    const Code& l = huffman_->length[k.len];
    put(l.bits, l.count);
    uint32_t extra_bits, extra;
    const Code& d = huffman_->distance[distance_symbol(k.dist, &extra_bits, &extra)];
    put(d.bits | extra << d.count, d.count + extra_bits);
  }
  bit_of_.push_back(at);
  bits_.resize(at / 64 + 2, 0);
}

StreamModel::~StreamModel() = default;

ModelDeflater::ModelDeflater() : head_(size_t{1} << kHashBits, 0) {}

// Where the len bytes of the model at model_pos (in line) are in this
// stream before here, within reach of a copy; false when they are not known
// to be.
inline bool ModelDeflater::Source(uint32_t line, uint32_t model_pos, uint32_t len, uint32_t here,
                                  uint32_t* there) const {
  const Placed& p = placed_[line];
  if (p.start < 0) return false;
  const uint32_t from_start = model_pos - model_->line_start_[line];
  const uint32_t to_end = model_->line_start_[line + 1] - model_pos;
  bool inside;  // the bytes lie in the part of the line placed: the same by the placing
  if (from_start < p.head) {
    *there = static_cast<uint32_t>(p.start) + from_start;
    inside = from_start + len <= p.head;
  } else if (to_end <= p.tail) {
    *there = p.end - to_end;
    inside = len <= to_end;
  } else {
    return false;
  }
  return *there < here && here - *there <= kWindow &&
         (inside || same_bytes(in_.data() + *there, in_.data() + here, len));
}

// Bytes from..to of the stream compressed by searching: the longest match
// among a few earlier positions searched so. (The model's bytes are not
// searched: their matches are the model's, and searching them too gained
// about 1 % in size for a third more time.)
void ModelDeflater::Fresh(Writer& w, uint32_t from, uint32_t to) {
  const char* s = in_.data();
  for (uint32_t i = from; i < to;) {
    if (to - i < kMinMatch) {
      w.Literal(static_cast<unsigned char>(s[i++]));
      continue;
    }
    const uint32_t h = hash4(s + i);
    const uint32_t most = std::min(kMaxMatch, to - i);
    uint32_t best = 0, best_dist = 0;
    int depth = 2;
    for (uint32_t c = head_[h]; c >= base_ && base_ + i - c <= kWindow && depth-- > 0; c = prev_[c - base_]) {
      const uint32_t len = match_length(s + (c - base_), s + i, most);
      if (len > best) best = len, best_dist = base_ + i - c;
    }
    prev_[i] = head_[h];
    head_[h] = base_ + i;
    if (best >= kMinMatch) {
      w.Match(best, best_dist);
      i += best;
    } else {
      w.Literal(static_cast<unsigned char>(s[i++]));
    }
  }
}

// Bytes first..end of the model, found at page_at in this stream: the
// model's literals and matches, copied as bits where a match points into
// these bytes. A match is cut to the run (what is left of a copy is a copy
// from as far back); one that points before the run is written with the
// distance to where its bytes are in this stream, or searched for again.
void ModelDeflater::Run(Writer& w, uint32_t page_at, uint32_t first, uint32_t end) {
  const StreamModel& m = *model_;
  uint32_t at = first;
  size_t t = m.token_of_[first];
  size_t same_from = t;  // tokens written as the model has them, from here to t
  for (; at < end; ++t) {
    const StreamModel::Token& k = m.tokens_[t];
    const uint32_t here = page_at + (at - first);
    uint32_t there = 0;
    bool found = false;  // there known: the token is whole, its bytes before the run
    if (k.pos == at && k.pos + k.len <= end &&
        (k.dist == 0 || at - k.dist >= first ||
         ((found = Source(k.source_line, at - k.dist, k.len, here, &there)) && here - there == k.dist))) {
      at += k.len;  // the model's bits as they are
      continue;
    }
    w.Copy(m.bits_, m.bit_of_[same_from], m.bit_of_[t]);
    same_from = t + 1;
    const uint32_t k_end = std::min<uint32_t>(k.pos + k.len, end);
    const uint32_t len = k_end - at;
    if (k.dist == 0 || len < 3) {
      for (uint32_t b = at; b < k_end; ++b) w.Literal(static_cast<unsigned char>(m.bytes_[b]));
    } else if (at - k.dist >= first) {
      w.Match(len, k.dist);  // from inside the run: the same distance
    } else if (found || Source(k.source_line, at - k.dist, len, here, &there)) {
      w.Match(len, here - there);
    } else {
      Fresh(w, here, here + len);
    }
    at = k_end;
  }
  w.Copy(m.bits_, m.bit_of_[same_from], m.bit_of_[std::max(same_from, t)]);
}

double ModelDeflater::Deflate(std::string_view in, const StreamModel* model, std::string& out) {
  in_ = in;
  model_ = model;
  const char* s = in.data();
  const uint32_t size = static_cast<uint32_t>(in.size());
  // prev_ is read only at positions this stream put into head_: it needs
  // no clearing.
  // The chains hold positions from base_ on: those of earlier streams are
  // below it, so the tables need no clearing between streams.
  if (base_ > (uint32_t{1} << 31) - size) {
    std::fill(head_.begin(), head_.end(), 0);
    base_ = 1;
  }
  if (prev_.size() < size) prev_.resize(size);
  Writer w(buffer_, in.size(), model != nullptr ? *model->huffman_ : fixed_huffman());
  if (model == nullptr) {
    Fresh(w, 0, size);
    w.Finish(in, out);
    base_ += size + 1;
    return 0;
  }
  const size_t model_lines = model->line_start_.size() - 1;
  placed_.assign(model_lines, Placed{});
  const size_t slots = model->line_slot_.size();
  uint32_t found = 0;
  // What is pending: a stretch to search from fresh_from, or a run of the
  // model's bytes run_from..run_to found at run_at.
  int64_t fresh_from = -1;
  uint32_t run_at = 0, run_from = 0, run_to = 0;
  auto flush = [&](uint32_t upto) {
    if (fresh_from >= 0) Fresh(w, static_cast<uint32_t>(fresh_from), upto);
    fresh_from = -1;
    if (run_to > run_from) Run(w, run_at, run_from, run_to);
    run_from = run_to = 0;
  };
  auto run = [&](uint32_t page_at, uint32_t from, uint32_t to) {
    found += to - from;
    if (run_to > run_from && run_to == from && run_at + (run_to - run_from) == page_at) {
      run_to = to;
      return;
    }
    flush(page_at);
    run_at = page_at;
    run_from = from;
    run_to = to;
  };
  auto fresh = [&](uint32_t page_at) {
    if (fresh_from >= 0) return;
    flush(page_at);
    fresh_from = page_at;
  };
  const char* const model_bytes = model->bytes_.data();
  size_t expected = 0;  // the model line after the last one found
  for (uint32_t a = 0, n = 0; a < size; a += n) {
    int64_t u = -1;
    // Most lines are the line expected: its bytes, its newline included,
    // are a whole line here too, without looking for where this one ends.
    if (expected < model_lines) {
      const uint32_t ms = model->line_start_[expected], mn = model->line_start_[expected + 1] - ms;
      if (mn <= size - a && same_bytes(model_bytes + ms, s + a, mn) &&
          (model_bytes[ms + mn - 1] == '\n' || a + mn == size)) {
        u = static_cast<int64_t>(expected);
        n = mn;
      }
    }
    if (u < 0) {
      const void* nl = std::memchr(s + a, '\n', size - a);
      n = nl != nullptr ? static_cast<uint32_t>(static_cast<const char*>(nl) - (s + a)) + 1 : size - a;
      auto same = [&](size_t ml) {
        return model->line_start_[ml + 1] - model->line_start_[ml] == n &&
               same_bytes(model_bytes + model->line_start_[ml], s + a, n);
      };
      // The same line elsewhere in the model: the first one after the line
      // expected, else the first one.
      const uint64_t h = line_hash(s + a, n);
      size_t at = h & (slots - 1);
      while (model->line_slot_[at] >= 0 && model->line_hash_[static_cast<size_t>(model->line_slot_[at])] != h)
        at = (at + 1) & (slots - 1);
      for (int32_t ml = model->line_slot_[at]; ml >= 0; ml = model->next_same_[static_cast<size_t>(ml)]) {
        if (!same(static_cast<size_t>(ml))) continue;
        if (u < 0) u = ml;
        if (static_cast<size_t>(ml) >= expected) {
          u = ml;
          break;
        }
      }
    }
    if (u >= 0) {
      const size_t ml = static_cast<size_t>(u);
      run(a, model->line_start_[ml], model->line_start_[ml + 1]);
      placed_[ml] = {static_cast<int32_t>(a), a + n, n, 0};
      expected = ml + 1;
      continue;
    }
    // Most often the line expected with other words in it (a name, an
    // amount): its first and last bytes as the model's, the middle searched.
    uint32_t head = 0, tail = 0;
    if (expected < model_lines) {
      const uint32_t ms = model->line_start_[expected], mn = model->line_start_[expected + 1] - ms;
      const uint32_t most = std::min(n, mn);
      head = match_length(s + a, model_bytes + ms, most);
      tail = match_length_back(s + a + n, model_bytes + ms + mn, most - head);
      if (head < kMinMatch) head = 0;
      if (tail < kMinMatch) tail = 0;
      if (head > 0) run(a, ms, ms + head);
      if (head + tail < n) fresh(a + head);
      if (tail > 0) run(a + n - tail, ms + mn - tail, ms + mn);
      placed_[expected] = {static_cast<int32_t>(a), a + n, head, tail};
    } else {
      fresh(a);
    }
    ++expected;
  }
  flush(size);
  w.Finish(in, out);
  base_ += size + 1;
  return size == 0 ? 1.0 : static_cast<double>(found) / size;
}

}  // namespace ech35::pdf
