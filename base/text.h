// Fixed-length texts of the host: the cut-and-pad rules live here and nowhere else.
//
//   String<N>   a field of exactly N characters, blank-padded. Assigning a longer
//               value cuts it to N, a shorter one is filled with blanks.
//   CString<N>  a zero-terminated field of N bytes: it holds at most N - 1
//               characters; a longer value is cut. No padding.
//   FreeText<N> a CString<N> that keeps the uncut value beside it, for a
//               free text split into lines before the lines are cut.
//   Code<N>     a CString<N> for a code or a key, which is never cut into
//               another: a value that does not fit says so and keeps its
//               whole value.
//
// Both hold single-byte Windows-1252 text. Comparison of codes follows the host:
// trailing blanks are ignored, leading blanks and letter case count.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace ech35 {

// The text without its trailing blanks. Eight blanks at a time: the fields
// of a row come blank-padded to their width, and are trimmed again and again.
inline std::string_view rtrim(std::string_view s) {
  constexpr uint64_t kBlanks = 0x2020202020202020ULL;
  size_t n = s.size();
  static_assert(std::endian::native == std::endian::little, "the last byte of eight is the top byte of the word");
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + n - 8, 8);
    // The blanks that end these eight are the top bytes of w that are
    // blanks: the zero bytes at the top of w ^ kBlanks.
    if (w != kBlanks) return s.substr(0, n - static_cast<size_t>(__builtin_clzll(w ^ kBlanks)) / 8);
    n -= 8;
  }
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// Host comparison of two texts: trailing blanks ignored, everything else counts.
inline bool same_text(std::string_view a, std::string_view b) { return rtrim(a) == rtrim(b); }

// Host ordering of two texts (character-code order, trailing blanks ignored).
inline int compare_text(std::string_view a, std::string_view b) {
  a = rtrim(a);
  b = rtrim(b);
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// True when the text holds nothing but blanks.
inline bool is_blank(std::string_view s) { return rtrim(s).empty(); }

template <size_t N>
class String {
  static_assert(N > 0);

 public:
  static constexpr size_t kLength = N;

  String() { clear(); }
  template <typename T, typename = std::enable_if_t<std::is_convertible_v<const T&, std::string_view>>>
  String(const T& v) {  // NOLINT(google-explicit-constructor)
    assign(std::string_view(v));
  }
  template <typename T, typename = std::enable_if_t<std::is_convertible_v<const T&, std::string_view>>>
  String& operator=(const T& v) {
    assign(std::string_view(v));
    return *this;
  }
  template <size_t M>
  String& operator=(const String<M>& v) {
    assign(v.view());
    return *this;
  }

  void assign(std::string_view v) {
    const size_t n = v.size() < N ? v.size() : N;
    std::memcpy(buf_.data(), v.data(), n);
    std::memset(buf_.data() + n, ' ', N - n);
  }
  void clear() { std::memset(buf_.data(), ' ', N); }

  // All N characters, padding included.
  std::string_view view() const { return {buf_.data(), N}; }
  // Without trailing blanks.
  std::string_view trimmed() const { return rtrim(view()); }
  std::string str() const { return std::string(trimmed()); }
  bool blank() const { return trimmed().empty(); }

  friend bool operator==(const String& a, std::string_view b) { return same_text(a.view(), b); }

 private:
  std::array<char, N> buf_{};
};

template <size_t N>
class CString {
  static_assert(N > 0);

 public:
  static constexpr size_t kCapacity = N - 1;

  CString() = default;
  template <typename T, typename = std::enable_if_t<std::is_convertible_v<const T&, std::string_view>>>
  CString(const T& v) {  // NOLINT(google-explicit-constructor)
    assign(std::string_view(v));
  }
  template <typename T, typename = std::enable_if_t<std::is_convertible_v<const T&, std::string_view>>>
  CString& operator=(const T& v) {
    assign(std::string_view(v));
    return *this;
  }

  void assign(std::string_view v) {
    // A zero byte ends the text, as in the host's zero-terminated fields.
    const auto z = v.find('\0');
    if (z != std::string_view::npos) v = v.substr(0, z);
    s_.assign(v.substr(0, v.size() < kCapacity ? v.size() : kCapacity));
  }
  void clear() { s_.clear(); }

  // Up to the terminator.
  std::string_view view() const { return s_; }
  std::string_view trimmed() const { return rtrim(s_); }
  std::string str() const { return std::string(trimmed()); }
  bool blank() const { return trimmed().empty(); }
  size_t size() const { return s_.size(); }

  friend bool operator==(const CString& a, std::string_view b) { return same_text(a.view(), b); }

 private:
  std::string s_;
};

// A zero-terminated free text of N bytes that also keeps the whole value it
// was given: view() holds at most N - 1 characters, cut as CString<N> cuts;
// whole() is the value up to a zero byte, uncut, for a routine that splits
// the text into lines before it cuts each line (so a line break beyond the
// field's N - 1 characters is not lost with the cut).
template <size_t N>
class FreeText : public CString<N> {
 public:
  FreeText() = default;
  template <typename T, typename = std::enable_if_t<std::is_convertible_v<const T&, std::string_view>>>
  FreeText(const T& v) {  // NOLINT(google-explicit-constructor)
    assign(std::string_view(v));
  }
  template <typename T, typename = std::enable_if_t<std::is_convertible_v<const T&, std::string_view>>>
  FreeText& operator=(const T& v) {
    assign(std::string_view(v));
    return *this;
  }
  void assign(std::string_view v) {
    const auto z = v.find('\0');
    whole_.assign(z == std::string_view::npos ? v : v.substr(0, z));
    CString<N>::assign(whole_);
  }
  void clear() {
    whole_.clear();
    CString<N>::clear();
  }
  std::string_view whole() const { return whole_; }

 private:
  std::string whole_;
};

// A code or a key of N bytes (at most N - 1 characters), which a rule
// compares or a look-up seeks. Trailing blanks are padding: a value longer
// than the field only by trailing blanks is the value without them ("DB "
// in a field of 2 is "DB"). A value with more characters than that besides
// its trailing blanks, or with a zero byte, does not fit: view() holds its
// first characters as CString<N> cuts them, fits() is false, and whole()
// keeps the value given, so that it is never taken for the code of its first
// characters. A Code assigned from another Code takes that one's whole value,
// so a key set from a code that did not fit does not fit either.
template <size_t N>
class Code : public CString<N> {
 public:
  Code() = default;
  template <typename T, typename = std::enable_if_t<std::is_convertible_v<const T&, std::string_view>>>
  Code(const T& v) {  // NOLINT(google-explicit-constructor)
    assign(std::string_view(v));
  }
  template <typename T, typename = std::enable_if_t<std::is_convertible_v<const T&, std::string_view>>>
  Code& operator=(const T& v) {
    assign(std::string_view(v));
    return *this;
  }
  template <size_t M>
  Code& operator=(const Code<M>& v) {
    assign(v.whole());
    return *this;
  }
  Code(const Code&) = default;
  Code& operator=(const Code&) = default;

  void assign(std::string_view v) {
    fits_ = rtrim(v).size() <= CString<N>::kCapacity && v.find('\0') == std::string_view::npos;
    if (fits_)
      whole_.clear();
    else
      whole_.assign(v);
    CString<N>::assign(fits_ ? rtrim(v) : v);
  }
  void clear() {
    fits_ = true;
    whole_.clear();
    CString<N>::clear();
  }
  bool fits() const { return fits_; }
  // The value as given: view() when it fits.
  std::string_view whole() const { return fits_ ? this->view() : std::string_view(whole_); }

 private:
  bool fits_ = true;
  std::string whole_;  // only for a value that does not fit
};

// The text of either kind of field, or of a plain string.
inline std::string_view text_of(std::string_view s) { return s; }
template <size_t N>
std::string_view text_of(const String<N>& s) { return s.view(); }
template <size_t N>
std::string_view text_of(const CString<N>& s) { return s.view(); }
template <size_t N>
std::string_view text_of(const FreeText<N>& s) { return s.view(); }

}  // namespace ech35
