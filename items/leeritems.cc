// The item pass: LEERITEMS, CLASIFICA, AGRUPALINEA, PASALINEAS, and the line
// table they fill.
#include <string>

#include "base/decimal.h"
#include "host/datamodule.h"
#include "host/globals.h"
#include "host/utility.h"
#include "state/run_state.h"

namespace ech35 {
namespace {

constexpr std::string_view kItemQuery = "SELECT * FROM FCTI WHERE FCTI.CNSFCT = ";
constexpr std::string_view kFactorBase = "Circv:Factor_base";
constexpr int kPrintedLines = 18;  // of the 20 entries, the form prints 18

}  // namespace

std::string Run::ItemQuery(std::string_view literal) { return std::string(kItemQuery) + std::string(literal); }

void Run::LEERITEMS() {
  // The item totals, the line table and the grouped lines of this header
  // row start empty: a consecutive of two header rows prints its items on
  // each page, never the first page's grouped lines again.
  QITE.Free();
  LOC.TOTAL = 0;
  LOC.VALOR = 0;
  LOC.SUBTOTAL = 0;
  LOC.SUBTOTAL1 = 0;
  LOC.SUBTOTAL2 = 0;
  LOC.AIU = 0;
  LOC.IVA = 0;
  LOC.IVA2 = 0;
  LOC.COD_IPF.clear();
  LOC.TASA.clear();
  for (auto& d : LOC.DES_IPF) d.clear();
  LOC.VALOR_IPF.fill(0);
  NLINEA = 0;

  // The items of the header's consecutive as stored.
  LOC.FILTRADO = ItemQuery(utl.FNSQLFMT(rec.FCT.CNSFCT.view()));
  dm.SetSQL(Table::FCTI, LOC.FILTRADO.trimmed());

  // Every item with its concept; a concept not found leaves a blank one.
  // A failed read stops the pass (the caller prints no page).
  // Amounts count in cents from here on (halves away from zero), so every
  // figure of the page is the sum of the figures it is made of as they print.
  for (;;) {
    if (const int got = dm.Next(Table::FCTI); got != 0) {
      if (read_failed(got)) return ReadFailed(dm.Error());
      break;
    }
    rec.FCTI.VALOR = to_cents(rec.FCTI.VALOR);
    dm.Clear(Table::IPF);
    rec.IPF.CIA = GLO.CIAUSR.view();
    rec.IPF.COD_IPF = rec.FCTI.COD_IPF;
    if (const int got = dm.Fetch(Key::IPFLLAVE); got != 0) {
      if (read_failed(got)) return ReadFailed(dm.Error());
      dm.Clear(Table::IPF);
    }
    CLASIFICA();
    if (Stopped()) return;
  }

  // The grouped lines into the line table.
  PASALINEAS();
}

void Run::CLASIFICA() {
  if (same_text(GLO.TP_APLICACION.view(), "1"))
    CLASIFICA_CPTV();
  else
    CLASIFICA_GEN();
}

void Run::AGRUPALINEA() {
  // An item of nature "DB" counts negative.
  const double amount = same_text(rec.FCTI.NATURALEZA.view(), "DB") ? -rec.FCTI.VALOR : rec.FCTI.VALOR;

  // An existing line of the code (its first 16 characters) grows.
  QITE.rec = QITERecord{};
  QITE.rec.COD_IPF = rec.FCTI.COD_IPF.trimmed();
  if (QITE.GetByKey() == 0) {
    add_cents(QITE.rec.VALOR_IPF, amount);
    QITE.Put();
    add_cents(LOC.VALOR, amount);
    return;
  }

  // A new line, captioned from the concept variable when there is one.
  dm.Clear(Table::CPTV);
  // The item's codes whole: one longer than the concept variable's key
  // finds no concept variable, never the one of its first characters.
  rec.CPTV.CONCEPTO = rec.FCTI.CONCEPTO;
  rec.CPTV.CLAVE = rec.FCTI.CLAVE_CPTV;
  dm.Get(Key::CPTVLLAVE);
  if (read_failed(dm.ErrorCode())) return ReadFailed(dm.Error());
  LOC.COD_ITE = rec.FCTI.COD_IPF.trimmed();
  if (dm.ErrorCode() != 0) {
    LOC.DES_ITE = rec.IPF.DES_IPF.trimmed();
  } else {
    const std::string value =
        utl.VARCPTVGEN(kFactorBase, rec.FCTI.CONCEPTO.view(), rec.FCTI.CLAVE_CPTV.view(), 0);
    if (const std::string e = utl.Error(); !e.empty()) return ReadFailed(e);
    // A value that does not read as a number counts as 0.
    FACTOR_BASE = decimal_shift_down(decimal_from_text(value).value_or(0), 3);
    LOC.DES_ITE = rec.CPTV.DESCRIPCION.trimmed();
    if (FACTOR_BASE > 0)
      LOC.DES_ITE = std::string(LOC.DES_ITE.trimmed()) + " " + decimal_plain(FACTOR_BASE) + "%";
  }
  QITE.rec = QITERecord{};
  QITE.rec.COD_IPF = LOC.COD_ITE.trimmed();
  QITE.rec.DES_IPF = LOC.DES_ITE.trimmed();
  QITE.rec.VALOR_IPF = amount;
  QITE.Add();
  add_cents(LOC.VALOR, amount);
}

void Run::PASALINEAS() {
  if (QITE.Records() == 0) return;  // the direct lines, if any, stay
  NLINEA = 0;
  const int n = QITE.Records();
  for (int i = 1; i <= n; ++i) {
    if (QITE.Get(i) != 0) continue;
    ++NLINEA;
    if (NLINEA > kPrintedLines) continue;  // counted in LOC:VALOR, not shown
    const auto at = static_cast<size_t>(NLINEA - 1);
    LOC.DES_IPF[at] = QITE.rec.DES_IPF.trimmed();
    LOC.VALOR_IPF[at] = decimal_round(QITE.rec.VALOR_IPF, 0);
  }
}

// Appending means: NLINEA + 1, then entry NLINEA. The table has 20 entries;
// a later line is counted in NLINEA but not stored (its amount is the
// caller's to add to LOC:VALOR).
void Run::AppendLine(std::string_view caption, double amount) {
  ++NLINEA;
  if (NLINEA < 1 || NLINEA > static_cast<int32_t>(LOC.DES_IPF.size())) return;
  const auto at = static_cast<size_t>(NLINEA - 1);
  LOC.DES_IPF[at] = caption;
  LOC.VALOR_IPF[at] = amount;
}

}  // namespace ech35
