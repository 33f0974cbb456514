// Invoice selection: the walk over GLO:QGCIG, in queue order.
#include <string>

#include "base/cp1252.h"
#include "host/globals.h"
#include "state/run.h"

namespace ech35 {

// Visits every entry that GLO:QGCIG holds when the selection starts and has
// GENERAFACTURA print it. The queue itself is only read. Each visited entry
// gets one RunOutcome::Invoice, in queue order, for the host's report.
void Run::SeleccionFacturas() {
  InvoiceCount = 0;
  GLO.TREG = 0;
  const int n = GLO.QGCIG.Records();  // taken once: entries added later are not visited
  for (SelectionIndex = 1; SelectionIndex <= n; ++SelectionIndex) {
    if (GLO.QGCIG.Get(SelectionIndex) != 0) {
      RunOutcome::Invoice skipped;
      skipped.problems.push_back("entry " + std::to_string(SelectionIndex) +
                                 " of the request queue could not be read");
      h.outcome.invoices.push_back(std::move(skipped));
      continue;
    }
    RunOutcome::Invoice& entry = h.outcome.invoices.emplace_back();
    entry.consecutive = std::string(GLO.QGCIG.CNSFCT.view());
    current_invoice = &entry;

    // Lets the progress window repaint the text left by the previous invoice.
    progress->ProcessEvents();
    QITE.Free();
    GENERAFACTURA();

    if (entry.rows == 0)
      entry.problems.push_back("no invoice header with consecutive " + to_utf8(rtrim(entry.consecutive)));
    current_invoice = nullptr;
  }
}

}  // namespace ech35
