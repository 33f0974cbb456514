// The shape of a statement sent as text: the statement with its text
// literals turned into "?" placeholders, so that a backend can prepare the
// statements that differ only in their literals once and bind the literals
// (the data module's header and item statements differ from invoice to
// invoice only there).
#pragma once

#include <string>
#include <vector>

#include "host/db/database.h"

namespace ech35 {

// sql with every '...' literal after WHERE turned into "?" (the literals,
// unquoted, into literals, in order). Literals only after WHERE, so that the
// names of the result's columns (which an expression takes from its text)
// stay as they are; and not with LIMIT or OFFSET, which want numbers. False
// when the text has anything whose meaning a placeholder could change or that
// the scan does not follow: placeholders of its own, quoted names, comments,
// more than one statement, blobs, or no literal at all. beside_column: every
// literal must be compared with a column (NAME = '..', NAME LIKE '..'), so
// that a server that types its parameters takes the column's type, as it
// would for the literal.
bool literal_shape(const std::string& sql, std::string* shape, std::vector<Param>* literals,
                   bool beside_column = false);

}  // namespace ech35
