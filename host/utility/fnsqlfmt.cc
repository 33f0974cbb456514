/*
 * Copies a text between single quotes in one pass, doubling the quotes inside it: O'B becomes
 * 'O''B'.
 */
#include "host/utility/fnsqlfmt.h"

namespace ech35 {

std::string fnsqlfmt(std::string_view text) {
  if (const auto z = text.find('\0'); z != std::string_view::npos) text = text.substr(0, z);
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace ech35
