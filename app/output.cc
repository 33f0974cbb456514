// What several subcommands write: shell words and aligned columns.
#include <algorithm>

#include "app/commands.h"
#include "base/cp1252.h"

namespace ech35::app {

// A word outside the plain set, the empty one included, goes in single quotes so that the shell
// reads it as one literal argument.
std::string shell_word(const std::string& s) {
  const bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-.,/:=@%+").find(c) != std::string_view::npos;
  });
  if (plain) return s;
  std::string q = "'";
  // No quote can stand inside single quotes, so each one closes them, adds an escaped quote and
  // reopens: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

namespace {

// Letters to change, add, take out or swap (neighbours) to make a into b.
size_t typing_distance(const std::string& a, const std::string& b) {
  const size_t n = a.size(), m = b.size();
  // d[i][j] is the distance between the first i letters of a and the first j of b.
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap of neighbours costs 1, where two changes would cost 2: "ab" to "ba".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

}  // namespace

std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates) {
  // For a word of dashes alone the search gives npos; the min turns it into the size, as substr
  // throws past the end.
  const auto bare = [](const std::string& s) { return s.substr(std::min(s.find_first_not_of('-'), s.size())); };
  const std::string w = bare(word);
  if (w.empty()) return "";
  std::string best;
  // The limit is exclusive: up to four letters allow a distance of 1, longer words 2.
  size_t best_distance = w.size() <= 4 ? 2 : 3;  // more than this is another word
  for (const std::string& c : candidates) {
    const std::string b = bare(c);
    size_t dist = typing_distance(w, b);
    // "exp" is three letters away from "export" but counts as 1; an exact match still wins with 0.
    if (w.size() >= 3 && b.rfind(w, 0) == 0) dist = std::min<size_t>(dist, 1);  // cut short
    // On a tie the earlier candidate stays.
    if (dist < best_distance) {
      best_distance = dist;
      best = c;
    }
  }
  return best;
}

namespace {

// Characters on the terminal: UTF-8 continuation bytes take no column.
size_t columns_of(const std::string& s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

void Table::add(std::vector<std::string> row) {
  // Escaping comes before any measuring, so widths count what is printed and no line break inside
  // a cell can split a row.
  for (auto& cell : row) cell = printable(cell, true);
  rows_.push_back(std::move(row));
}

std::string Table::text() const {
  std::vector<size_t> width;
  for (const auto& row : rows_)
    for (size_t i = 0; i < row.size(); ++i) {
      if (width.size() <= i) width.push_back(0);
      width[i] = std::max(width[i], columns_of(row[i]));
    }
  std::string out;
  for (const auto& row : rows_) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // The last cell gets no padding, so no blanks are added at the line's end.
      if (i + 1 < row.size()) line += std::string(width[i] - columns_of(row[i]) + 2, ' ');
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace ech35::app
