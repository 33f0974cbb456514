// The host's record buffers: one per table, once per thread. Field names follow
// the tables' columns; widths that the module does not fix are the host's.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace ech35 {

struct FCTRecord {  // invoice header
  CString<41> CNSFCT;
  CString<21> TERCERO;
  CString<17> N_FACTURA;
  int32_t F_FACTURA = 0;  // host date
  int32_t F_VENCE = 0;
  FreeText<4001> DES_CONCEPTO;  // its lines are split from the whole column value
};

struct FCTIRecord {  // invoice item
  CString<41> CNSFCT;
  CString<31> COD_IPF;
  double VALOR = 0;
  CString<3> NATURALEZA;
  CString<11> CONCEPTO;
  CString<21> CLAVE_CPTV;
  double TASA = 0;
};

struct PRORecord {  // third party
  CString<21> TERCERO;
  CString<201> RAZONSOCIAL;
  CString<161> DIRECCION;
  CString<36> TELEFONOS;
  CString<21> NIT;
  CString<11> DIGITO;
  CString<6> CIUDAD;
};

struct CIURecord {  // city
  CString<6> CODIGO;
  CString<161> NOMBRE;
};

struct IPFRecord {  // item concept
  CString<21> CIA;
  CString<31> COD_IPF;
  CString<101> DES_IPF;
  CString<2> TIPO;
  CString<3> NATURALEZA;
  CString<2> CLASE;
  CString<3> GRUPO;
  CString<2> SUBGRUPO;
};

struct CPTVRecord {  // concept variable
  CString<5> CONCEPTO;
  CString<13> CLAVE;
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
