#include "host/db/literal_shape.h"

#include <array>
#include <cctype>

namespace ech35 {
namespace {

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

char ascii_up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Where word (upper case) stands in text in any letter case, from from on.
// The statement is scanned as it is, without an upper-case copy: it is read
// for every statement of a run.
size_t find_word(std::string_view text, std::string_view word, size_t from = 0) {
  for (size_t i = from; i + word.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && ascii_up(text[i + k]) == word[k]) ++k;
    if (k == word.size()) return i;
  }
  return std::string_view::npos;
}

// Whether the literal at i stands right after a comparison with a column:
// NAME = '..', NAME <> '..', NAME LIKE '..' and the like.
bool after_comparison(std::string_view u, size_t i) {
  size_t k = i;
  while (k > 0 && u[k - 1] == ' ') --k;
  size_t op = k;
  while (op > 0 && std::string_view("=<>!").find(u[op - 1]) != std::string_view::npos) --op;
  if (op == k) {  // no comparison sign: LIKE
    if (k < 5 || find_word(u.substr(k - 4, 4), "LIKE") != 0 || u[k - 5] != ' ') return false;
    op = k - 4;
  } else {
    const std::string_view sign = u.substr(op, k - op);
    if (sign != "=" && sign != "<>" && sign != "!=" && sign != "<" && sign != ">" && sign != "<=" && sign != ">=")
      return false;
  }
  while (op > 0 && u[op - 1] == ' ') --op;
  return op > 0 && word_char(u[op - 1]);
}

// The characters the scan stops at; every other one is copied as it is.
constexpr std::array<bool, 256> kStops = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("?\"`[;$:@'-/\0", 12)) t[c] = true;
  return t;
}();

}  // namespace

bool literal_shape(const std::string& sql, std::string* shape, std::vector<Param>* literals, bool beside_column) {
  shape->clear();
  literals->clear();
  const std::string_view text(sql);
  const size_t where = find_word(text, " WHERE ");
  if (where == std::string::npos || find_word(text, "LIMIT") != std::string::npos ||
      find_word(text, "OFFSET") != std::string::npos)
    return false;
  shape->reserve(sql.size());
  size_t i = 0;
  for (;;) {
    const size_t run = i;
    while (i < sql.size() && !kStops[static_cast<unsigned char>(sql[i])]) ++i;
    shape->append(sql, run, i - run);
    if (i == sql.size()) break;
    const char c = sql[i];
    if (c == '-' || c == '/') {
      if (i + 1 < sql.size() && sql[i + 1] == (c == '-' ? '-' : '*')) return false;  // a comment
      *shape += c;
      ++i;
      continue;
    }
    if (c != '\'') return false;  // a placeholder, a quoted name, a second statement, a zero byte
    // A literal: X'..' (a blob) is left to the plain path.
    if (i < where || (i > 0 && word_char(sql[i - 1]))) return false;  // X'..', E'..' and the like
    if (beside_column && !after_comparison(text, i)) return false;
    std::string value;
    size_t j = i + 1;
    for (;;) {
      const size_t quote = sql.find('\'', j);
      if (quote == std::string::npos) return false;  // unterminated
      value.append(sql, j, quote - j);
      j = quote + 1;
      if (j < sql.size() && sql[j] == '\'') {  // a doubled quote
        value += '\'';
        ++j;
        continue;
      }
      break;
    }
    *shape += '?';
    literals->emplace_back(std::move(value));
    i = j;
  }
  return !literals->empty();
}

}  // namespace ech35
