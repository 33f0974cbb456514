// SQL literals for statements sent as text.
#pragma once

#include <string>
#include <string_view>

namespace ech35 {

// The text as one standard SQL string literal: in single quotes, every quote
// doubled, every other byte as it is. Backslashes are ordinary characters, as
// in standard-conforming strings (SQLite always, PostgreSQL with
// standard_conforming_strings on, its default); no E'' form is used. The result
// reads back as exactly the text on both databases, so it can follow "= " in a
// WHERE clause whatever the text holds.
//
// The text is Windows-1252, like the rest of the statement; the data module
// converts the whole statement to UTF-8 byte by byte, which can neither make
// nor take away a quote. A literal cannot hold a zero byte: the texts come from
// zero-terminated fields, which end at their first zero byte, and so does the
// literal (FNSQLFMT("A\0B") is 'A').
std::string fnsqlfmt(std::string_view text);

}  // namespace ech35
