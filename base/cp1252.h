// Windows-1252 inside the module, UTF-8 at its edges (database, terminal, JSON, cairo).
#pragma once

#include <string>
#include <string_view>

namespace ech35 {

// Windows-1252 bytes to UTF-8. The five bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, so no
// byte is ever lost.
std::string to_utf8(std::string_view cp1252);

// UTF-8 to Windows-1252. A character outside Windows-1252, and any byte sequence
// that is not valid UTF-8, becomes "?"; everything else is kept.
std::string from_utf8(std::string_view utf8);
// The same into out, whose storage is reused.
void from_utf8(std::string_view utf8, std::string& out);

// The Unicode code point of one Windows-1252 byte.
char32_t cp1252_to_unicode(unsigned char c);

}  // namespace ech35
