// LINEASCONCEPTO and CUENTAENTERS: the free text of the header in lines.
//
// A line break is a carriage return and the one character after it, whatever
// that is; only the carriage return is searched for. The lines are split from
// the free text as the database holds it, whole, and each line is then cut to
// its entry: a text longer than the header's field loses no line break.
#include <string_view>

#include "state/run_state.h"

namespace ech35 {

// LOC:ENTERS = the number of line breaks of FCT:DES_CONCEPTO without its
// trailing blanks.
void Run::CUENTAENTERS() {
  const std::string_view t = rtrim(rec.FCT.DES_CONCEPTO.whole());
  LOC.ENTERS = 0;
  size_t p = 0;
  for (;;) {
    const size_t f = t.find('\r', p);
    if (f == std::string_view::npos) break;
    ++LOC.ENTERS;
    p = f + 2;
  }
}

// LOC:CONCEPTO[1..10] = the lines of FCT:DES_CONCEPTO, each without its
// trailing blanks and cut to 99 characters; lines after the tenth are dropped.
void Run::LINEASCONCEPTO() {
  for (auto& line : LOC.CONCEPTO) line.clear();
  CUENTAENTERS();
  const std::string_view t = rec.FCT.DES_CONCEPTO.whole();
  size_t p = 0;
  const int64_t lines = static_cast<int64_t>(LOC.ENTERS) + 1;
  for (int64_t i = 1; i <= lines && i <= static_cast<int64_t>(LOC.CONCEPTO.size()); ++i) {
    auto& entry = LOC.CONCEPTO[static_cast<size_t>(i - 1)];
    const size_t f = p <= t.size() ? t.find('\r', p) : std::string_view::npos;
    if (f != std::string_view::npos) {
      entry = rtrim(t.substr(p, f - p));
      p = f + 2;
    } else {
      entry = p < t.size() ? rtrim(t.substr(p)) : std::string_view();
      p = t.size() + 1;
    }
  }
}

}  // namespace ech35
