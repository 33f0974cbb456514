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
// The same as a view: utf8 itself when it is ASCII throughout (its own
// Windows-1252, so nothing is copied), else the conversion made in scratch.
std::string_view from_utf8_view(std::string_view utf8, std::string& scratch);

// A text for a line of the terminal or a log, and for JSON: valid UTF-8 with
// no control character. Every byte that is not part of valid UTF-8, and every
// control character (C0, DEL, C1), is written as \xNN (its byte, or its code
// point for a C1 character), and a backslash as \\ unless keep_backslash
// (a text whose values are escaped already). Everything else is kept.
std::string printable(std::string_view utf8, bool keep_backslash = false);

// The Unicode code point of one Windows-1252 byte.
char32_t cp1252_to_unicode(unsigned char c);

}  // namespace ech35
