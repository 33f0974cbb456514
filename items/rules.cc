// Matching and applying the rows of the classification rules.
#include "items/rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/decimal.h"
#include "state/run_state.h"

namespace ech35 {
namespace {

bool cell_matches(const char* cell, std::string_view value) {
  if (cell == nullptr) return true;
  std::string_view alternatives(cell);
  for (;;) {
    const size_t bar = alternatives.find('|');
    if (same_text(value, alternatives.substr(0, bar))) return true;
    if (bar == std::string_view::npos) return false;
    alternatives.remove_prefix(bar + 1);
  }
}

// The IVA rule of both variants: the first IVA item with a positive amount
// fixes LOC:IVA and the rate caption; later items go to LOC:IVA2.
void iva_rule(Run& r) {
  const double v = r.rec.FCTI.VALOR;
  if (r.LOC.IVA > 0) {
    add_cents(r.LOC.IVA2, v);
    return;
  }
  add_cents(r.LOC.IVA, v);
  // Cut to the 9 it holds. A rate that is no number (an infinity or NaN in
  // FCTI.TASA), or whose whole part alone needs more than the 9 (the cut
  // would turn it into another rate: 1e20 into "100000000"), fills the
  // caption, as an amount too wide for its picture does.
  const double tasa = r.rec.FCTI.TASA;
  const std::string plain = std::isfinite(tasa) ? decimal_plain(tasa) : std::string();
  const size_t whole = std::min(plain.find('.'), plain.size());
  r.LOC.TASA = !plain.empty() && whole <= 9 ? plain + " %" : std::string(9, '#');
}

// A line of the standard variant: the item code (16 characters at most), one
// blank and the concept's caption; the amount unrounded.
void direct_line(Run& r) {
  r.LOC.COD_IPF = r.rec.FCTI.COD_IPF.trimmed();
  // Put together in place: one line of every item of the run.
  const std::string_view code = r.LOC.COD_IPF.trimmed(), name = r.rec.IPF.DES_IPF.trimmed();
  char caption[decltype(r.LOC.COD_IPF)::kLength + 1 + decltype(r.rec.IPF.DES_IPF)::kCapacity];  // holds both whole
  const size_t n = std::min(code.size(), sizeof caption - 1), m = std::min(name.size(), sizeof caption - 1 - n);
  std::memcpy(caption, code.data(), n);
  caption[n] = ' ';
  std::memcpy(caption + n + 1, name.data(), m);
  r.AppendLine(std::string_view(caption, n + 1 + m), r.rec.FCTI.VALOR);
  add_cents(r.LOC.VALOR, r.rec.FCTI.VALOR);
}

}  // namespace

bool row_matches(const Run& run, const ClassRow& row) {
  const IPFRecord& ipf = run.rec.IPF;
  return cell_matches(row.nature, ipf.NATURALEZA.view()) && cell_matches(row.kind, ipf.TIPO.view()) &&
         cell_matches(row.clase, ipf.CLASE.view()) && cell_matches(row.group, ipf.GRUPO.view()) &&
         cell_matches(row.digit, ipf.SUBGRUPO.view());
}

void apply_effect(Run& r, Effect effect) {
  const double v = r.rec.FCTI.VALOR;
  switch (effect) {
    case Effect::Line: direct_line(r); break;
    case Effect::AddValor: add_cents(r.LOC.VALOR, v); break;
    case Effect::Iva: iva_rule(r); break;
    case Effect::AddRetefuente: add_cents(r.LOC.VLR_RETEFUENTE, v); break;
    case Effect::SubRetefuente: add_cents(r.LOC.VLR_RETEFUENTE, -v); break;
    case Effect::AddDeducir: add_cents(r.VLR_DEDUCIR, v); break;
    case Effect::AddReteiva: add_cents(r.LOC.RETEIVA, v); break;
    case Effect::AddRetecree: add_cents(r.LOC.RETECREE, v); break;
    case Effect::SubRetecree: add_cents(r.LOC.RETECREE, -v); break;
    case Effect::SetAiu: r.LOC.AIU = v; break;
    case Effect::Agrupa: r.AGRUPALINEA(); break;
  }
}

void classify(Run& run, std::span<const ClassRow> table, bool first_only) {
  for (const ClassRow& row : table) {
    if (!row_matches(run, row)) continue;
    apply_effect(run, row.effect);
    if (first_only) return;
  }
}

}  // namespace ech35
