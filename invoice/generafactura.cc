// GENERAFACTURA: one requested invoice to its printed pages, one page per
// invoice header row.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/cp1252.h"
#include "base/decimal.h"
#include "base/i18n.h"
#include "host/datamodule.h"
#include "host/globals.h"
#include "host/utility.h"
#include "invoice/generafactura.h"
#include "page/images.h"
#include "state/run_state.h"

namespace ech35 {
namespace {

constexpr std::string_view kHeaderQuery = "SELECT * FROM FCT WHERE FCT.CNSFCT = ";
constexpr std::string_view kProgressText = "Generando Factura ";
constexpr std::string_view kCustomerMissing = "Tercero No Encontrado ";
// Windows-1252: 0xF3 is the "o" with acute accent, 0xFA the "u" with acute accent.
constexpr std::string_view kBaseText =
    "Base para Iva, Retenci\xF3n en la Fuente e Impuestos Territoriales, seg\xFAn Art 46 Ley 1607 de 2012 (";
constexpr std::string_view kCopyCaption = "FACTURA ORIGINAL";

}  // namespace

std::string base_text(double whole_units) {
  // No number to write (an infinite subtotal): the field's 14 positions are
  // filled, as an amount that does not fit its picture is.
  if (!std::isfinite(whole_units)) return std::string(14, '#');
  std::string digits = decimal_plain(whole_units);
  bool negative = false;
  if (!digits.empty() && digits[0] == '-') {
    negative = true;
    digits.erase(0, 1);
  }
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  return (negative ? "-$" : "$") + grouped;
}

int32_t progress_percent(int32_t begun, int requested) {
  if (requested <= 0 || begun <= 0) return 0;
  if (begun >= requested) return 100;
  return static_cast<int32_t>(static_cast<int64_t>(begun) * 100 / requested);
}

void invoice_amounts(Run& r) {
  LOCRecord& L = r.LOC;
  L.SUBTOTAL = to_cents(L.VALOR - L.AIU);
  L.SUBTOTAL1 = to_cents(L.SUBTOTAL + L.AIU);
  L.SUBTOTAL2 = to_cents(to_cents(L.SUBTOTAL1 + L.IVA) + L.IVA2);
  L.VLR_RETEFUENTE = std::fabs(L.VLR_RETEFUENTE);
  L.RETECREE = std::fabs(L.RETECREE);
  double total = L.SUBTOTAL2;
  for (double less : {r.VLR_DEDUCIR, L.VLR_RETEFUENTE, L.RETEIVA, L.RETECREE}) add_cents(total, -less);
  L.TOTAL = total;
}

void base_message(Run& r) {
  const double base = decimal_round(r.LOC.SUBTOTAL * r.FACTOR_IVA, 0);
  std::string text = std::string(kBaseText) + base_text(base) + ").";
  // A base whose digits would run past the end of the text is not cut into
  // another number: its 14 positions are filled instead.
  if (text.size() > decltype(r.MENSAJE1)::kLength) text = std::string(kBaseText) + std::string(14, '#') + ").";
  r.MENSAJE1 = text;  // padded to 255
}

void set_logo(Run& r, std::string_view control, std::string_view parameter, std::string_view cp1252) {
  const std::string file = to_utf8(cp1252);  // the file system names files in UTF-8
  const PictureCheck check = check_picture(file);
  if (!check.exists) return;  // the control keeps what it had
  r.report->SetImage(control, file);
  if (check.problem.empty()) return;
  // Asked for and not delivered: the pages go without it, and the run says
  // so once for the file.
  const std::string line =
      trf("logo {} ({}) cannot be drawn: {}; the pages are printed without it (correct the file or the parameter)",
          file, parameter, check.problem);
  auto& problems = r.h.outcome.problems;
  if (std::find(problems.begin(), problems.end(), line) == problems.end()) problems.push_back(line);
}

// A header row whose customer is not in PRO gets no page: the user is told
// in a message box, and the host's report names the invoice, the customer and
// the row.
void customer_missing(Run& r) {
  r.h.windows->Message(kCustomerMissing, "", MessageIcon::Information);
  if (r.current_invoice == nullptr) return;
  const std::string row = to_utf8(r.rec.FCT.N_FACTURA.trimmed());
  const std::string customer = to_utf8(r.rec.FCT.TERCERO.trimmed());
  r.current_invoice->problems.push_back(trf("customer {} not found; header row {} not printed", customer, row));
  r.h.outcome.notices.push_back(trf("invoice {}: customer {} not found (\"{}\"); header row {} not printed",
                                    to_utf8(rtrim(r.current_invoice->consecutive)), customer,
                                    to_utf8(rtrim(kCustomerMissing)), row));
}

std::string Run::HeaderQuery(std::string_view literal) { return std::string(kHeaderQuery) + std::string(literal); }

void Run::GENERAFACTURA() {
  // The header query, built from the requested consecutive as one literal.
  LOC.FILTRADO = HeaderQuery(utl.FNSQLFMT(rtrim(GLO.QGCIG.CNSFCT.view())));
  dm.SetSQL(Table::FCT, LOC.FILTRADO.trimmed());

  // One page per header row. A failed read ends the loop with no page
  // for the row under way (Run::ReadFailed).
  for (;;) {
    if (const int got = dm.Next(Table::FCT); got != 0) {
      if (read_failed(got)) ReadFailed(dm.Error());
      return;
    }
    // The row's amounts start from zero.
    LOC.AIU = 0;
    LOC.TOTAL = 0;
    LOC.SUBTOTAL = 0;
    LOC.SUBTOTAL1 = 0;
    LOC.SUBTOTAL2 = 0;
    LOC.IVA = 0;
    LOC.IVA2 = 0;
    LOC.VLR_RETEFUENTE = 0;
    LOC.RETEIVA = 0;
    LOC.RETECREE = 0;
    VLR_DEDUCIR = 0;

    // Progress.
    ++InvoiceCount;
    GLO.TREG = progress_percent(SelectionIndex, GLO.QGCIG.Records());
    progress->SetText("?PROGRESS:USERSTRING", std::string(kProgressText) + std::to_string(GLO.TREG));
    if (current_invoice != nullptr) ++current_invoice->rows;

    // The customer: only PRO:TERCERO of the key is set. A table that cannot be
    // read is no missing customer.
    rec.PRO.TERCERO = rec.FCT.TERCERO;
    dm.Get(Key::PROLLAVE);
    if (read_failed(dm.ErrorCode())) return ReadFailed(dm.Error());
    if (dm.ErrorCode() != 0 || !dm.Error().empty()) {
      customer_missing(*this);
      continue;
    }

    // The customer's tax number with its check digit.
    LOC.IDTERCERO = std::string(rec.PRO.NIT.trimmed()) + " - " + std::string(rec.PRO.DIGITO.trimmed());

    // The city: blank when not found. The customer's city code whole: one
    // longer than a city's finds no city.
    dm.Clear(Table::CIU);
    rec.CIU.CODIGO = rec.PRO.CIUDAD;
    if (const int got = dm.Fetch(Key::CIULLAVE); got != 0) {
      if (read_failed(got)) return ReadFailed(dm.Error());
      dm.Clear(Table::CIU);
    }

    // The logos, read again for every row; an image control keeps what it had
    // when its file does not exist.
    LOC.LOGO = utl.LEERVSV("Rpt:logo", 1);
    if (const std::string e = utl.Error(); !e.empty()) return ReadFailed(e);
    LOC.LOGO1 = utl.LEERVSV("Rpt:logo1", 1);
    if (const std::string e = utl.Error(); !e.empty()) return ReadFailed(e);
    set_logo(*this, "?LOGO", "Rpt:logo", LOC.LOGO.trimmed());
    set_logo(*this, "?LOGO1", "Rpt:logo1", LOC.LOGO1.trimmed());

    // The items and the free-text lines; items that could not all be read
    // make no page.
    LEERITEMS();
    if (Stopped()) return;
    LINEASCONCEPTO();

    // The totals and the legal text on the base.
    invoice_amounts(*this);
    base_message(*this);

    // The total in words, and the copy's caption.
    MONTO = rtrim(utl.MONTOESC(LOC.TOTAL));
    LOC.TIPO_COPIA = kCopyCaption;

    // The page.
    report->PrintDetail();
    if (current_invoice != nullptr) ++current_invoice->pages;
  }
}

}  // namespace ech35
