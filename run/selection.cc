// Invoice selection: the walk over GLO:QGCIG, in queue order.
#include <algorithm>
#include <string>

#include "base/cp1252.h"
#include "base/i18n.h"
#include "host/datamodule.h"
#include "host/globals.h"
#include "host/utility/fnsqlfmt.h"
#include "state/run_state.h"

namespace ech35 {
namespace {

std::string invoice_name(std::string_view consecutive) { return trf("invoice {}", to_utf8(rtrim(consecutive))); }

// What a failed read cost: the invoice being read (in part when some of its
// pages were printed) and the after requested invoices behind it.
std::string not_printed_after_failure(int after, bool in_part) {
  if (after == 0)
    return in_part ? tr("the rest of it was not printed; print it again") : tr("it was not printed; print it again");
  if (after == 1)
    return in_part ? tr("the rest of it and the requested invoice after it were not printed; print them again")
                   : tr("it and the requested invoice after it were not printed; print them again");
  return in_part
             ? trf("the rest of it and the {} requested invoices after it were not printed; print them again", after)
             : trf("it and the {} requested invoices after it were not printed; print them again", after);
}

}  // namespace

void Run::ReadFailed(const std::string& cause) {
  if (Stopped()) return;
  read_failure = cause.empty() ? std::string(tr("the database gave no reason")) : cause;
  if (current_invoice != nullptr) {
    failed_invoice = current_invoice->consecutive;
    failed_invoice_pages = current_invoice->pages;
    // Pages of its earlier header rows are whole; what follows them is not known.
    current_invoice->problems.push_back(
        failed_invoice_pages == 0
            ? trf("not printed: a database read failed: {}", read_failure)
            : trnf("printed in part: {} page, then a database read failed: {}",
                   "printed in part: {} pages, then a database read failed: {}",
                   static_cast<unsigned long>(failed_invoice_pages), failed_invoice_pages, read_failure));
  }
}

// The literal is the host's own SQL literal (the one the utility library
// makes), so that a told statement is the one run: the header's consecutive
// as requested, the items' as the header row gives it, which is the same
// consecutive when the row matched it. A text told that is not run costs a
// read and nothing else.
void Run::ExpectReads() {
  const int ahead = static_cast<int>(dm.ExpectAhead() / 2);  // a header and its items each
  const int last = std::min(GLO.QGCIG.Records(), SelectionIndex + ahead);
  for (; expected_index < last; ++expected_index) {
    const int i = expected_index + 1;
    decltype(GLO.QGCIG.CNSFCT) requested;  // as GLO:QGCIG's buffer holds it
    requested = GLO.QGCIG.Peek(i);
    decltype(rec.FCT.CNSFCT) header;  // as the header row holds it
    header = rtrim(requested.view());
    decltype(LOC.FILTRADO) text;  // as LOC:FILTRADO holds the statement
    text = HeaderQuery(fnsqlfmt(rtrim(requested.view())));
    dm.Expect(Table::FCT, text.trimmed());
    text = ItemQuery(fnsqlfmt(header.view()));
    dm.Expect(Table::FCTI, text.trimmed());
  }
}

// One entry of the selection: entry gets what became of it; not_printed
// counts the entries left unprinted from the failed invoice on.
void Run::SelectEntry(RunOutcome::Invoice& entry, int n, int* not_printed) {
  if (GLO.QGCIG.Get(SelectionIndex) != 0) {
    entry.problems.push_back(trf("entry {} of the request queue could not be read", SelectionIndex));
    return;
  }
  entry.consecutive = std::string(GLO.QGCIG.CNSFCT.view());
  if (Stopped()) {
    ++*not_printed;
    entry.problems.push_back(failed_invoice.empty()
                                 ? std::string(tr("not printed: the company parameters could not be read"))
                                 : trf("not printed: the run stopped at {} after a failed database read",
                                       invoice_name(failed_invoice)));
    return;
  }
  current_invoice = &entry;
  ExpectReads();

  // Lets the progress window repaint the text left by the previous invoice.
  progress->SetProgress(SelectionIndex - 1, n);
  progress->ProcessEvents();
  QITE.Free();
  const int64_t left_out = dm.RowsLeftOut(Table::FCT);
  GENERAFACTURA();
  current_invoice = nullptr;

  if (Stopped()) {
    ++*not_printed;
  } else if (entry.rows == 0 && dm.RowsLeftOut(Table::FCT) != left_out) {
    // Its header rows are there, each left out with a line of its own.
    entry.problems.push_back(tr("not printed: every header row was left out"));
  } else if (entry.rows == 0) {
    entry.problems.push_back(trf("no invoice header with consecutive {}", to_utf8(rtrim(entry.consecutive))));
    h.outcome.notices.push_back(
        trf("{}: no invoice header with this consecutive; nothing printed for it", invoice_name(entry.consecutive)));
  }
}

// Visits every entry that GLO:QGCIG holds when the selection starts and has
// GENERAFACTURA print it. The queue itself is only read. Each visited entry
// gets one RunOutcome::Invoice, in queue order, for the host's report, added
// once the entry is done. After a failed read the remaining entries are
// listed as not printed, and the run gets one problem that names where it
// stopped.
void Run::SelectInvoices() {
  InvoiceCount = 0;
  GLO.TREG = 0;
  expected_index = 0;
  const int n = GLO.QGCIG.Records();  // taken once: entries added later are not visited
  h.outcome.invoices.ReadFrom(GLO.QGCIG.Entries());
  int not_printed = 0;                // from the failed invoice on
  for (SelectionIndex = 1; SelectionIndex <= n; ++SelectionIndex) {
    RunOutcome::Invoice entry;
    SelectEntry(entry, n, &not_printed);
    h.outcome.invoices.push_back(entry);
  }

  progress->SetProgress(n, n);
  if (!Stopped()) return;
  if (failed_invoice.empty()) {
    h.outcome.problems.push_back(
        n == 0 ? trf("the company parameters could not be read ({}); nothing was printed", read_failure)
               : trf("the company parameters could not be read ({}); the run stopped: none of the {} requested "
                     "invoices was printed; print them again once the database can be read",
                     read_failure, n));
  } else {
    const std::string lost = not_printed_after_failure(not_printed - 1, failed_invoice_pages != 0);
    h.outcome.problems.push_back(trf("{}: a database read failed ({}); the run stopped: {} once the database can be read",
                                     invoice_name(failed_invoice), read_failure, lost));
  }
}

}  // namespace ech35
