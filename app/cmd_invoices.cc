// ech35 invoices: the invoices a database holds, for a user who wants to know
// what to print: consecutive, date, customer, items and header rows (pages).
#include <fmt/format.h>

#include <cstdio>

#include "app/commands.h"
#include "base/i18n.h"

namespace ech35::app {
namespace {

struct InvoiceArgs {
  std::string db, company;
};

// Prints one line per invoice, though FCT holds one row per page of it: rows with the same
// consecutive are folded together while reading.
void list(const InvoiceArgs& a) {
  auto db = open_db(a.db, false, {"FCT", "FCTI", "PRO", "IPF"});
  // The LEFT JOIN keeps invoices whose customer is not in PRO. The items are counted by
  // consecutive in a subquery, so they do not multiply the header rows, which are counted as pages
  // below.
  std::string sql =
      "SELECT FCT.CNSFCT, FCT.N_FACTURA, FCT.F_FACTURA, FCT.TERCERO, PRO.RAZONSOCIAL, "
      "(SELECT COUNT(*) FROM FCTI WHERE FCTI.CNSFCT = FCT.CNSFCT) "
      "FROM FCT LEFT JOIN PRO ON PRO.TERCERO = FCT.TERCERO";
  std::vector<Param> params;
  // EXISTS only tests for a matching item; a join here would repeat a header row for each one and
  // inflate the pages. The item count still covers the whole invoice, not just this company's
  // items.
  if (!a.company.empty()) {
    // An invoice belongs to the companies whose concepts its items name.
    sql += " WHERE EXISTS (SELECT 1 FROM FCTI JOIN IPF ON IPF.COD_IPF = FCTI.COD_IPF "
           "WHERE FCTI.CNSFCT = FCT.CNSFCT AND IPF.CIA = ?)";
    params.push_back(a.company);
  }
  // The folding below compares a row with the last one kept, so the rows of an invoice must come
  // one after another.
  sql += " ORDER BY FCT.CNSFCT, FCT.N_FACTURA";
  auto c = db->Query(sql, params);
  struct Row {
    std::string consecutive, number, date, customer, items;
    int pages = 0;
  };
  std::vector<Row> rows;
  while (c->Next()) {
    // Three rows with consecutive 7 make one Row with pages 3; its number, date and customer are
    // those of the first, the one with the lowest N_FACTURA.
    if (!rows.empty() && rows.back().consecutive == c->Text(0)) {
      ++rows.back().pages;
      continue;
    }
    std::string customer = c->Text(4);
    // The name is NULL when the join found no customer; the code from the invoice is shown in its
    // place.
    if (c->IsNull(4)) customer = trf("{} (no such customer)", c->Text(3));
    rows.push_back({c->Text(0), c->Text(1), c->Text(2), customer, fmt::format("{}", c->Real(5)), 1});
  }
  if (!c->LastError().ok()) throw CommandError{trf("cannot read the invoices: {}", c->LastError().message())};
  if (rows.empty()) {
    std::fprintf(stderr, "%s\n",
                 (a.company.empty() ? std::string(tr("ech35: no invoices"))
                                    : trf("ech35: no invoices with items of company {}", a.company))
                     .c_str());
    return;
  }
  // TRANSLATORS: column headers of "ech35 invoices".
  Table t({tr("CONSECUTIVE"), tr("NUMBER"), tr("DATE"), tr("ITEMS"), tr("PAGES"), tr("CUSTOMER")});
  for (const auto& r : rows)
    t.add({r.consecutive, r.number, r.date, r.items, std::to_string(r.pages), r.customer});
  std::fputs(t.text().c_str(), stdout);
}

}  // namespace

void add_invoice_commands(CLI::App& app, int* status) {
  auto a = std::make_shared<InvoiceArgs>();
  CLI::App* c = app.add_subcommand(
      "invoices", tr("list the invoices of the database: consecutive, number, date, items, pages, customer"));
  add_db_option(c, &a->db);
  c->add_option("--company", a->company, tr("only the invoices whose items name concepts of company C"));
  c->callback([a, status] {
    list(*a);
    *status = kExitOk;
  });
}

}  // namespace ech35::app
