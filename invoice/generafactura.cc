// GENERAFACTURA: one requested invoice to its printed pages, one page per
// invoice header row.
#include <cmath>
#include <cstdint>
#include <string>

#include "base/cp1252.h"
#include "base/decimal.h"
#include "host/datamodule.h"
#include "host/globals.h"
#include "host/utility.h"
#include "invoice/generafactura.h"
#include "host/files.h"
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

int32_t progress_percent(int32_t started, int requested) {
  if (requested <= 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(started) * 100 / requested);
}

void invoice_amounts(Run& r) {
  LOCRecord& L = r.LOC;
  L.SUBTOTAL = L.VALOR - L.AIU;
  L.SUBTOTAL1 = L.SUBTOTAL + L.AIU;
  L.SUBTOTAL2 = L.SUBTOTAL1 + L.IVA + L.IVA2;
  L.VLR_RETEFUENTE = std::fabs(L.VLR_RETEFUENTE);
  L.RETECREE = std::fabs(L.RETECREE);
  L.TOTAL = L.SUBTOTAL2 - r.VLR_DEDUCIR - L.VLR_RETEFUENTE - L.RETEIVA - L.RETECREE;
}

void base_message(Run& r) {
  const double base = decimal_round(r.LOC.SUBTOTAL * r.FACTOR_IVA, 0);
  std::string text = std::string(kBaseText) + base_text(base) + ").";
  // A base whose digits would run past the end of the text is not cut into
  // another number: its 14 positions are filled instead.
  if (text.size() > decltype(r.MENSAJE1)::kLength) text = std::string(kBaseText) + std::string(14, '#') + ").";
  r.MENSAJE1 = text;  // padded to 255
}

std::string Run::HeaderQuery(std::string_view literal) { return std::string(kHeaderQuery) + std::string(literal); }

void Run::GENERAFACTURA() {
  // 1. The header query, built from the requested consecutive as one literal.
  LOC.FILTRADO = HeaderQuery(utl.FNSQLFMT(rtrim(GLO.QGCIG.CNSFCT.view())));
  dm.SetSQL(Table::FCT, LOC.FILTRADO.trimmed());

  // 2-16. One page per header row. A failed read ends the loop with no page
  // for the row under way (Run::ReadFailed).
  for (;;) {
    if (const int got = dm.Next(Table::FCT); got != 0) {
      if (read_failed(got)) ReadFailed(dm.Error());
      return;
    }
    // 3.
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

    // 4. Progress.
    ++InvoiceCount;
    GLO.TREG = progress_percent(InvoiceCount, GLO.QGCIG.Records());
    progress->SetText("?PROGRESS:USERSTRING", std::string(kProgressText) + std::to_string(GLO.TREG));
    if (current_invoice != nullptr) ++current_invoice->rows;

    // 5. Customer: only PRO:TERCERO of the key is set. A table that cannot be
    // read is no missing customer.
    rec.PRO.TERCERO = rec.FCT.TERCERO.view();
    dm.Get(Key::PROLLAVE);
    if (read_failed(dm.ErrorCode())) return ReadFailed(dm.Error());
    if (dm.ErrorCode() != 0 || !dm.Error().empty()) {
      h.windows->Message(kCustomerMissing, "", MessageIcon::Information);
      const std::string row = to_utf8(rec.FCT.N_FACTURA.trimmed());
      const std::string customer = to_utf8(rec.FCT.TERCERO.trimmed());
      if (current_invoice != nullptr) {
        current_invoice->problems.push_back("customer " + customer + " not found; header row " + row +
                                            " not printed");
        h.outcome.notices.push_back("invoice " + to_utf8(rtrim(current_invoice->consecutive)) + ": customer " +
                                    customer + " not found (\"" + to_utf8(rtrim(kCustomerMissing)) +
                                    "\"); header row " + row + " not printed");
      }
      continue;
    }

    // 6.
    LOC.IDTERCERO = std::string(rec.PRO.NIT.trimmed()) + " - " + std::string(rec.PRO.DIGITO.trimmed());

    // 7. City: blank when not found.
    dm.Clear(Table::CIU);
    rec.CIU.CODIGO = rec.PRO.CIUDAD.view();
    if (const int got = dm.Fetch(Key::CIULLAVE); got != 0) {
      if (read_failed(got)) return ReadFailed(dm.Error());
      dm.Clear(Table::CIU);
    }

    // 8. Logos, read again for every row; an image control keeps what it had
    // when its file does not exist.
    LOC.LOGO = utl.LEERVSV("Rpt:logo", 1);
    if (const std::string e = utl.Error(); !e.empty()) return ReadFailed(e);
    LOC.LOGO1 = utl.LEERVSV("Rpt:logo1", 1);
    if (const std::string e = utl.Error(); !e.empty()) return ReadFailed(e);
    // The file system names files in UTF-8.
    const std::string logo = to_utf8(LOC.LOGO.trimmed());
    const std::string logo1 = to_utf8(LOC.LOGO1.trimmed());
    if (file_exists(logo)) report->SetImage("?LOGO", logo);
    if (file_exists(logo1)) report->SetImage("?LOGO1", logo1);

    // 9-10. Items that could not all be read make no page.
    LEERITEMS();
    if (Stopped()) return;
    LINEASCONCEPTO();

    // 11-12.
    invoice_amounts(*this);
    base_message(*this);

    // 13-14.
    MONTO = rtrim(utl.MONTOESC(LOC.TOTAL));
    LOC.TIPO_COPIA = kCopyCaption;

    // 15. One page.
    report->PrintDetail();
    if (current_invoice != nullptr) ++current_invoice->pages;
    h.outcome.page_invoices.push_back(std::string(GLO.QGCIG.CNSFCT.view()));
  }
}

}  // namespace ech35
