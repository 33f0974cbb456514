// Helpers of GENERAFACTURA (invoice/generafactura.cc).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ech35 {

class Run;

// The amounts of a header row, each stored before the next: LOC:SUBTOTAL =
// VALOR - AIU, SUBTOTAL1 = SUBTOTAL + AIU, SUBTOTAL2 = SUBTOTAL1 + IVA + IVA2,
// the withholding at source and the CREE withholding made non-negative, and
// LOC:TOTAL = SUBTOTAL2 - VLR_DEDUCIR - VLR_RETEFUENTE - RETEIVA - RETECREE
// (LOC:RETEIVA keeps its sign). The amounts are in cents (the item pass
// carries them so), and so is every sum: each is exactly the sum of the
// figures it is made of.
void invoice_amounts(Run& run);

// MENSAJE1 = the legal base text for LOC:SUBTOTAL x FACTOR_IVA, the base
// rounded to whole units in decimal arithmetic (half away from zero).
void base_message(Run& run);

// The base as the 14-position currency field shows it, blanks taken away: "$"
// before the first digit, no decimals, groups of three digits separated by
// ".": 1234567 is "$1.234.567", 0 is "$0", -1500 is "-$1.500". REQUIRES: a
// whole number. A base too long for the 14 positions is written in full rather
// than lost.
std::string base_text(double whole_units);

// Step 8 for one image control: when anything is under the name the logo
// parameter gives (Windows-1252), the control shows that file; otherwise it
// keeps what it had. A file there that cannot be drawn (a folder, a FIFO, an
// empty, damaged or cut short file, not a picture, too large) is drawn as
// nothing, and the run names it once among its problems (status 4).
void set_logo(Run& run, std::string_view control, std::string_view parameter, std::string_view cp1252);

// GLO:TREG, the number after "Generando Factura ": the entries of GLO:QGCIG
// begun so far, the one being printed included (SelectionIndex), as a whole
// percentage of the entries, rounded down. Every header row of an entry shows
// the entry's figure, so it never passes 100. Never divides by zero: with no
// entries (only when GENERAFACTURA is called outside the selection) it is 0.
int32_t progress_percent(int32_t begun, int requested);

}  // namespace ech35
