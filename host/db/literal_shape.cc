#include "host/db/literal_shape.h"

#include <cctype>

namespace ech35 {
namespace {

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether the literal at i stands right after a comparison with a column:
// NAME = '..', NAME <> '..', NAME LIKE '..' and the like.
bool after_comparison(const std::string& u, size_t i) {
  size_t k = i;
  while (k > 0 && u[k - 1] == ' ') --k;
  size_t op = k;
  while (op > 0 && std::string_view("=<>!").find(u[op - 1]) != std::string_view::npos) --op;
  if (op == k) {  // no comparison sign: LIKE
    if (k < 5 || u.compare(k - 4, 4, "LIKE") != 0 || u[k - 5] != ' ') return false;
    op = k - 4;
  } else {
    const std::string_view sign = std::string_view(u).substr(op, k - op);
    if (sign != "=" && sign != "<>" && sign != "!=" && sign != "<" && sign != ">" && sign != "<=" && sign != ">=")
      return false;
  }
  while (op > 0 && u[op - 1] == ' ') --op;
  return op > 0 && word_char(u[op - 1]);
}

}  // namespace

bool literal_shape(const std::string& sql, std::string* shape, std::vector<Param>* literals, bool beside_column) {
  shape->clear();
  literals->clear();
  const std::string u = ascii_upper(sql);
  const size_t where = u.find(" WHERE ");
  if (where == std::string::npos || u.find("LIMIT") != std::string::npos || u.find("OFFSET") != std::string::npos)
    return false;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '?' || c == '"' || c == '`' || c == '[' || c == ';' || c == '$' || c == ':' || c == '@' ||
        c == '\0')
      return false;
    if ((c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') || (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*'))
      return false;
    if (c != '\'') {
      *shape += c;
      continue;
    }
    // A literal: X'..' (a blob) is left to the plain path.
    if (i < where || (i > 0 && word_char(sql[i - 1]))) return false;  // X'..', E'..' and the like
    if (beside_column && !after_comparison(u, i)) return false;
    std::string value;
    size_t j = i + 1;
    for (;; ++j) {
      if (j >= sql.size()) return false;  // unterminated
      if (sql[j] == '\'') {
        if (j + 1 < sql.size() && sql[j + 1] == '\'') {
          value += '\'';
          ++j;
          continue;
        }
        break;
      }
      value += sql[j];
    }
    *shape += '?';
    literals->emplace_back(std::move(value));
    i = j;
  }
  return !literals->empty();
}

}  // namespace ech35
