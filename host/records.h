// The host's record buffers: one per table, once per thread. Field names follow
// the tables' columns; widths that the module does not fix are the host's.
// Codes and keys, which rules compare and look-ups seek, are Code fields: one
// that does not fit is never taken for another (base/text.h).
#pragma once

#include <cstdint>

#include "base/text.h"

namespace ech35 {

struct FCTRecord {  // invoice header
  CString<41> CNSFCT;
  Code<21> TERCERO;
  CString<17> N_FACTURA;
  int32_t F_FACTURA = 0;  // host date
  int32_t F_VENCE = 0;
  FreeText<4001> DES_CONCEPTO;  // its lines are split from the whole column value
};

struct FCTIRecord {  // invoice item
  CString<41> CNSFCT;
  Code<31> COD_IPF;
  double VALOR = 0;
  Code<3> NATURALEZA;
  Code<11> CONCEPTO;
  Code<21> CLAVE_CPTV;
  double TASA = 0;
};

struct PRORecord {  // third party
  Code<21> TERCERO;
  CString<201> RAZONSOCIAL;
  CString<161> DIRECCION;
  CString<36> TELEFONOS;
  CString<21> NIT;
  CString<11> DIGITO;
  Code<6> CIUDAD;
};

struct CIURecord {  // city
  Code<6> CODIGO;
  CString<161> NOMBRE;
};

struct IPFRecord {  // item concept
  Code<21> CIA;
  Code<31> COD_IPF;
  CString<101> DES_IPF;
  Code<2> TIPO;
  Code<3> NATURALEZA;
  Code<2> CLASE;
  Code<3> GRUPO;
  Code<2> SUBGRUPO;
};

struct CPTVRecord {  // concept variable
  Code<5> CONCEPTO;
  Code<13> CLAVE;
  CString<101> DESCRIPCION;
};

struct Records {
  FCTRecord FCT;
  FCTIRecord FCTI;
  PRORecord PRO;
  CIURecord CIU;
  IPFRecord IPF;
  CPTVRecord CPTV;
};

}  // namespace ech35
