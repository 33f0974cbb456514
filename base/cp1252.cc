#include "base/cp1252.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace ech35 {
namespace {

// 0x80..0x9F; the undefined positions keep their own value.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// How many bytes of s from the start are ASCII. Eight at a time: most texts
// are ASCII throughout, and a byte at a time was a good part of reading rows.
size_t ascii_prefix(std::string_view s) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if ((w & kHighBits) != 0) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

void put_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The length of the valid UTF-8 character at s[i] (which is not ASCII) and
// its code point; 0 when the bytes there are no valid UTF-8 (a stray or
// missing continuation byte, an overlong form, a surrogate, past U+10FFFF).
size_t utf8_at(std::string_view s, size_t i, char32_t* cp) {
  const auto c = static_cast<unsigned char>(s[i]);
  const size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  char32_t v = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    v = (v << 6) | (cc & 0x3F);
  }
  if ((len == 2 && v < 0x80) || (len == 3 && v < 0x800) || (len == 4 && v < 0x10000) ||
      (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)
    return 0;
  *cp = v;
  return len;
}

int unicode_to_cp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

}  // namespace

char32_t cp1252_to_unicode(unsigned char c) {
  if (c >= 0x80 && c < 0xA0) return kHigh[c - 0x80];
  return c;
}

std::string to_utf8(std::string_view cp1252) {
  const size_t i = ascii_prefix(cp1252);
  if (i == cp1252.size()) return std::string(cp1252);  // ASCII, the most common text, is its own UTF-8
  std::string out;
  out.reserve(cp1252.size() + cp1252.size() / 4);
  out.assign(cp1252.data(), i);
  for (char ch : cp1252.substr(i)) put_utf8(out, cp1252_to_unicode(static_cast<unsigned char>(ch)));
  return out;
}

std::string printable(std::string_view s, bool keep_backslash) {
  auto plain = [&](unsigned char c) { return c >= 0x20 && c < 0x7F && (c != '\\' || keep_backslash); };
  size_t i = 0;
  while (i < s.size() && plain(static_cast<unsigned char>(s[i]))) ++i;
  if (i == s.size()) return std::string(s);  // the most common line
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(s.substr(0, i));
  auto escape = [&](unsigned v) {
    out += "\\x";
    out += kHex[(v >> 4) & 0xF];
    out += kHex[v & 0xF];
  };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (plain(c))
        out += static_cast<char>(c);
      else if (c == '\\')
        out += "\\\\";
      else
        escape(c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t len = utf8_at(s, i, &cp);
    const bool ok = len > 0;
    if (!ok) {
      escape(c);
      ++i;
    } else if (cp < 0xA0) {
      escape(static_cast<unsigned>(cp));  // a C1 control
      i += len;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string from_utf8(std::string_view s) {
  std::string out;
  from_utf8(s, out);
  return out;
}

std::string_view from_utf8_view(std::string_view s, std::string& scratch) {
  if (ascii_prefix(s) == s.size()) return s;  // most codes and names: no copy
  from_utf8(s, scratch);
  return scratch;
}

void from_utf8(std::string_view s, std::string& out) {
  out.clear();
  size_t i = ascii_prefix(s);
  out.assign(s.data(), i);  // the ASCII start, most often the whole text
  if (i == s.size()) return;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {  // a run of ASCII, copied whole
      const size_t run = i;
      while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
      out.append(s.data() + run, i - run);
      continue;
    }
    char32_t cp = 0;
    const size_t len = utf8_at(s, i, &cp);
    const bool ok = len > 0;
    if (!ok) {
      out.push_back('?');
      ++i;
      continue;
    }
    const int b = unicode_to_cp1252(cp);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
    i += len;
  }
}

}  // namespace ech35
