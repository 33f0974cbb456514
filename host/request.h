// The request as a file holds it (ech35 print --request): one JSON object
// whose keys are the globals' own names ("GLO:QGCIG", "KRD:TMPFILE", ...).
// Every value is checked as strictly
// as the options: a text must fit its global whole (Windows-1252 characters
// only, no zero byte, no longer than the global holds; a global cuts what
// does not fit, and the run would then print another invoice or write
// another file), a number must lie in its range, a key may come once, and
// nothing may follow the object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_list.h"

namespace ech35 {

// The values of a request, in Windows-1252, ready for the globals.
struct Request {
  struct Setting {
    std::string key;     // "KRD:TMPFILE"
    std::string text;    // a text global's value
    int64_t number = 0;  // a number or flag global's value
  };
  TextList invoices;                  // GLO:QGCIG, in order
  std::vector<Setting> settings;      // every other key given
};

struct RequestResult {
  std::optional<Request> request;
  std::string error;  // one line (UTF-8) when request is empty
};

// Reads a request from its JSON text. Takes any bytes; never throws.
RequestResult parse_request(std::string_view text);

// Stores the request in the globals GLO: and KRD: (GLO:QGCIG appended to).
void apply_request(const Request& r);

// "" when value (UTF-8) fits a text global of capacity characters whole;
// otherwise what is wrong ("holds at most 60 characters", "holds a character
// outside Windows-1252", "holds a zero byte").
std::string text_problem(std::string_view utf8, size_t capacity);

// A text as a refusal quotes it: control characters as \xNN, so that the
// message stays one line and no escape reaches the terminal.
std::string shown_text(std::string_view utf8);

}  // namespace ech35
