// The rows of the two classification rules as data. A row names the concept
// attributes it tests (IPF:NATURALEZA, IPF:TIPO, IPF:CLASE, IPF:GRUPO,
// IPF:SUBGRUPO) and the effect it has on the invoice's amounts. A null cell
// matches any value; a cell may list alternatives separated by "|" ("7|1").
// Cells are compared as the host compares codes: letter case counts, trailing
// blanks are ignored.
#pragma once

#include <span>
#include <string_view>

namespace ech35 {

class Run;

// What a matching row does with the item's amount v (FCTI:VALOR).
enum class Effect {
  Line,             // a line of the line table, and LOC:VALOR += v
  AddValor,         // LOC:VALOR += v
  Iva,              // the IVA rule: LOC:IVA or LOC:IVA2, and LOC:TASA
  AddRetefuente,    // LOC:VLR_RETEFUENTE += v
  SubRetefuente,    // LOC:VLR_RETEFUENTE -= v
  AddDeducir,       // VLR_DEDUCIR += v
  AddReteiva,       // LOC:RETEIVA += v
  AddRetecree,      // LOC:RETECREE += v
  SubRetecree,      // LOC:RETECREE -= v
  SetAiu,           // LOC:AIU = v
  Agrupa,           // AGRUPALINEA
};

struct ClassRow {
  const char* name;  // "D1", "C6", ... for readers and tests
  const char* nature;
  const char* kind;
  const char* clase;
  const char* group;
  const char* digit;
  Effect effect;
};

// True when the concept in the IPF buffer of run matches every cell of row.
bool row_matches(const Run& run, const ClassRow& row);

// Applies one effect for the current item (FCTI and IPF buffers of run).
void apply_effect(Run& run, Effect effect);

// Applies the matching rows of table in order: all of them, or only the first
// when first_only is set.
void classify(Run& run, std::span<const ClassRow> table, bool first_only);

}  // namespace ech35
