// Shared shape of the classification test tables: a list of items (the IPF
// concept and the FCTI row of each) and the amounts and lines expected after
// classifying them in order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "state/run_state.h"

namespace ech35::testing {

struct ItemCase {
  const char* nature;  // IPF:NATURALEZA
  const char* kind;    // IPF:TIPO
  const char* clase;   // IPF:CLASE
  const char* group;   // IPF:GRUPO
  const char* digit;   // IPF:SUBGRUPO
  double valor;        // FCTI:VALOR
  double tasa = 0;     // FCTI:TASA
  const char* code = "VTA01";
  const char* des = "Venta";
  const char* item_nature = "CR";  // FCTI:NATURALEZA
};

using Lines = std::vector<std::pair<std::string, double>>;

struct Expected {
  double valor = 0, iva = 0, iva2 = 0;
  const char* tasa = "";
  double retefuente = 0, reteiva = 0, retecree = 0, aiu = 0, deducir = 0;
  Lines lines{};
};

struct ClassifyCase {
  const char* name;
  std::vector<ItemCase> items;
  Expected want;
};

// Puts one item in the FCTI and IPF buffers of run.
inline void load_item(Run& r, const ItemCase& it) {
  r.rec.FCTI = FCTIRecord{};
  r.rec.FCTI.COD_IPF = it.code;
  r.rec.FCTI.VALOR = it.valor;
  r.rec.FCTI.TASA = it.tasa;
  r.rec.FCTI.NATURALEZA = it.item_nature;
  r.rec.IPF = IPFRecord{};
  r.rec.IPF.CIA = "01";
  r.rec.IPF.COD_IPF = it.code;
  r.rec.IPF.DES_IPF = it.des;
  r.rec.IPF.NATURALEZA = it.nature;
  r.rec.IPF.TIPO = it.kind;
  r.rec.IPF.CLASE = it.clase;
  r.rec.IPF.GRUPO = it.group;
  r.rec.IPF.SUBGRUPO = it.digit;
}

// The stored entries of the line table (up to NLINEA, at most 20).
inline Lines stored_lines(const Run& r) {
  Lines out;
  for (int i = 0; i < r.NLINEA && i < 20; ++i)
    out.emplace_back(r.LOC.DES_IPF[static_cast<size_t>(i)].str(), r.LOC.VALOR_IPF[static_cast<size_t>(i)]);
  return out;
}

#define EXPECT_CLASSIFIED(r, c)                                        \
  do {                                                                 \
    SCOPED_TRACE(c.name);                                              \
    EXPECT_DOUBLE_EQ(r.LOC.VALOR, c.want.valor);                       \
    EXPECT_DOUBLE_EQ(r.LOC.IVA, c.want.iva);                           \
    EXPECT_DOUBLE_EQ(r.LOC.IVA2, c.want.iva2);                         \
    EXPECT_EQ(std::string(r.LOC.TASA.view()), c.want.tasa);            \
    EXPECT_DOUBLE_EQ(r.LOC.VLR_RETEFUENTE, c.want.retefuente);         \
    EXPECT_DOUBLE_EQ(r.LOC.RETEIVA, c.want.reteiva);                   \
    EXPECT_DOUBLE_EQ(r.LOC.RETECREE, c.want.retecree);                 \
    EXPECT_DOUBLE_EQ(r.LOC.AIU, c.want.aiu);                           \
    EXPECT_DOUBLE_EQ(r.VLR_DEDUCIR, c.want.deducir);                   \
    EXPECT_EQ(stored_lines(r), c.want.lines);                          \
  } while (0)

}  // namespace ech35::testing
