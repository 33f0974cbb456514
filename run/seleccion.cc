// Invoice selection: the walk over GLO:QGCIG, in queue order.
#include <string>

#include "base/cp1252.h"
#include "host/globals.h"
#include "state/run.h"

namespace ech35 {
namespace {

std::string invoice_name(std::string_view consecutive) { return "invoice " + to_utf8(rtrim(consecutive)); }

}  // namespace

void Run::ReadFailed(const std::string& cause) {
  if (stopped()) return;
  read_failure = cause.empty() ? std::string("the database gave no reason") : cause;
  if (current_invoice != nullptr) {
    failed_invoice = current_invoice->consecutive;
    failed_invoice_pages = current_invoice->pages;
    // Pages of its earlier header rows are whole; what follows them is not known.
    const std::string part = failed_invoice_pages == 1 ? "printed in part: 1 page, then"
                             : failed_invoice_pages > 1
                                 ? "printed in part: " + std::to_string(failed_invoice_pages) + " pages, then"
                                 : "not printed:";
    current_invoice->problems.push_back(part + " a database read failed: " + read_failure);
  }
}

// Visits every entry that GLO:QGCIG holds when the selection starts and has
// GENERAFACTURA print it. The queue itself is only read. Each visited entry
// gets one RunOutcome::Invoice, in queue order, for the host's report. After
// a failed read the remaining entries are listed as not printed, and the run
// gets one problem that names where it stopped.
void Run::SeleccionFacturas() {
  InvoiceCount = 0;
  GLO.TREG = 0;
  const int n = GLO.QGCIG.Records();  // taken once: entries added later are not visited
  // Room for an entry (and mostly a page) per invoice at once: a list that
  // grows by doubling holds its old and new room together for a moment,
  // which at tens of thousands of invoices is the run's peak.
  h.outcome.invoices.reserve(static_cast<size_t>(n));
  h.outcome.page_invoices.reserve(static_cast<size_t>(n));
  preview_queue.reserve(static_cast<size_t>(n));
  int not_printed = 0;                // from the failed invoice on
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
    if (stopped()) {
      ++not_printed;
      entry.problems.push_back(failed_invoice.empty()
                                   ? "not printed: the company parameters could not be read"
                                   : "not printed: the run stopped at " + invoice_name(failed_invoice) +
                                         " after a failed database read");
      continue;
    }
    current_invoice = &entry;

    // Lets the progress window repaint the text left by the previous invoice.
    progress->ProcessEvents();
    QITE.Free();
    GENERAFACTURA();
    current_invoice = nullptr;

    if (stopped()) {
      ++not_printed;
    } else if (entry.rows == 0) {
      entry.problems.push_back("no invoice header with consecutive " + to_utf8(rtrim(entry.consecutive)));
      h.outcome.notices.push_back(invoice_name(entry.consecutive) +
                                  ": no invoice header with this consecutive; nothing printed for it");
    }
  }

  if (!stopped()) return;
  if (failed_invoice.empty()) {
    h.outcome.problems.push_back("the company parameters could not be read (" + read_failure + ")" +
                                 (n == 0 ? std::string("; nothing was printed")
                                         : "; the run stopped: none of the " + std::to_string(n) +
                                               " requested invoices was printed; print them again once the database can be read"));
  } else {
    const int after = not_printed - 1;
    const std::string it = failed_invoice_pages == 0 ? "it" : "the rest of it";
    const std::string lost = after == 0   ? it + " was not printed"
                             : after == 1 ? it + " and the requested invoice after it were not printed"
                                          : it + " and the " + std::to_string(after) +
                                                " requested invoices after it were not printed";
    h.outcome.problems.push_back(invoice_name(failed_invoice) + ": a database read failed (" + read_failure +
                                 "); the run stopped: " + lost + (after == 0 ? "; print it again" : "; print them again") +
                                 " once the database can be read");
  }
}

}  // namespace ech35
