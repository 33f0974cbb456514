// Company parameters: the table of the parameters the module reads, their
// defaults, and the run's 52 reads with the five header texts composed from
// them.
#include "run/company_parameters.h"

#include <cstring>
#include <string>

#include "base/decimal.h"
#include "base/text.h"
#include "host/globals.h"
#include "host/utility.h"
#include "state/run_state.h"

namespace ech35 {
namespace {

// Reads the company's invoice settings into a run and builds header texts from them. One table
// drives it: each row holds what to ask for, how its default is made and a small function that
// puts the value into its field of Run. ReadCompanyParameters walks the run's rows in order, works
// out each default, reads the value, stops at the first failed read and otherwise stores it. The
// two logo rows at the end are left out of that walk and serve only lookups and listings. The
// table is constant; what changes is the Run.
constexpr const char* kAlfa = "Alfanumerica";
// The same constant is handed to the read as the type and compared in numeric(), so the two cannot
// drift apart. Fct:FactIVA is the one row that uses it.
constexpr const char* kNum = "Numerica";
// Used twice: as the default of the Fct:FactIVA row and as the fallback in factor_iva. It must
// stay a text that decimal_from_text accepts, since factor_iva uses the fallback's result without
// another test.
constexpr const char* kFactIvaDefault = "1000";

using K = DefaultKind;

// Windows-1252 texts: \xE1 = á, \xF3 = ó, \xD3 = Ó.
const CompanyParameter kParameters[] = {
    {"Fct:Resolucion", 1, "Numero de Resolucion Factura", kAlfa, K::Literal, "No. 990000123456", 100,
     "LOC:RESOLUCION", [](Run& r, std::string_view v) { r.LOC.RESOLUCION = v; }},
    {"Fct:Fecha_Res", 1, "Fecha de Resolucion Factura", kAlfa, K::Literal, "2003/02/14", 50, "LOC:FECHA",
     [](Run& r, std::string_view v) { r.LOC.FECHA = v; }},
    {"Fct:Razon_Social", 1, "RazonSocial de la Empresa", kAlfa, K::Empresa, "", 200, "LOC:RAZON",
     [](Run& r, std::string_view v) { r.LOC.RAZON = v; }},
    {"Fct:Razon_Social_Alt", 1, "RazonSocial Alterna de la Empresa", kAlfa, K::Literal, "NUBERA LTDA.", 30,
     "LOC:RAZON_ALT", [](Run& r, std::string_view v) { r.LOC.RAZON_ALT = v; }},
    {"Fct:Nit", 1, "Nit de la Empresa", kAlfa, K::Nit, "", 50, "LOC:NIT",
     [](Run& r, std::string_view v) { r.LOC.NIT = v; }},
    {"Fct:Iva_Reg", 1, "Iva Regimen Comun", kAlfa, K::Literal, "IVA REGIMEN COMUN", 100, "LOC:IVA_REG",
     [](Run& r, std::string_view v) { r.LOC.IVA_REG = v; }},
    {"Fct:Direccion", 1, "Direccion de la Empresa", kAlfa, K::Literal, "CRA 50 No. 21 - 08", 100,
     "LOC:DIRECCION", [](Run& r, std::string_view v) { r.LOC.DIRECCION = v; }},
    {"Fct:Ciudad", 1, "Ciudad de la Empresa", kAlfa, K::Literal, "Rionegro - Antioquia - Colombia", 40,
     "LOC:CIUDAD", [](Run& r, std::string_view v) { r.LOC.CIUDAD = v; }},
    {"Fct:Telefono", 1, "Telefono de la Empresa", kAlfa, K::Literal, "(57 4) 4481090", 20, "LOC:TELEFONO",
     [](Run& r, std::string_view v) { r.LOC.TELEFONO = v; }},
    {"Fct:Fax", 1, "Fax de la Empresa", kAlfa, K::Literal, "(57 4) 4481091", 20, "LOC:FAX",
     [](Run& r, std::string_view v) { r.LOC.FAX = v; }},
    {"Fct:Num_Desde", 1, "Numeracion de la Factura Desde", kAlfa, K::Literal, "00001", 30, "LOC:NUM_DESDE",
     [](Run& r, std::string_view v) { r.LOC.NUM_DESDE = v; }},
    {"Fct:Num_Hasta", 1, "Numeracion de la Factura Hasta", kAlfa, K::Literal, "01000", 30, "LOC:NUM_HASTA",
     [](Run& r, std::string_view v) { r.LOC.NUM_HASTA = v; }},
    {"Fct:TipoEmp", 1, "Tipo de Empresa", kAlfa, K::Literal, "Gran Contibuyente ", 60, "LOC:TIPOEMP",
     [](Run& r, std::string_view v) { r.LOC.TIPOEMP = v; }},
    {"Fct:Res_TipoEmp", 1, "Resolucion de Tipo de Empresa", kAlfa, K::Literal, "GRANDES CONTRIBUYENTES", 60,
     "LOC:RES_TIPOEMP", [](Run& r, std::string_view v) { r.LOC.RES_TIPOEMP = v; }},
    {"Fct:Res_Tipo", 1, "Nro Resolucion gran Contribuyente", kAlfa, K::Literal, "No. 990000123456", 60,
     "LOC:RES_TIPO", [](Run& r, std::string_view v) { r.LOC.RES_TIPO = v; }},
    {"Fct:Fecha_tipo", 1, "Fecha Resolucion gran Contribuyente", kAlfa, K::Literal, "2003/02/14", 60,
     "LOC:FECHA_TIPO", [](Run& r, std::string_view v) { r.LOC.FECHA_TIPO = v; }},
    {"Fct:Tipo_Iva", 1, "Tipo de Iva Gran Contribuyente", kAlfa, K::Literal, "NO EFECTUAR RETENCION DEL IVA", 60,
     "LOC:TIPO_IVA", [](Run& r, std::string_view v) { r.LOC.TIPO_IVA = v; }},
    {"Fct:Empresa", 0, "Nombre de la Empresa", kAlfa, K::Literal, "", 100, "LOC:EMPRESA",
     [](Run& r, std::string_view v) { r.LOC.EMPRESA = v; }},
    {"Fct:Comision", 0, "Titulo de la Comision", kAlfa, K::Literal, "COMISION", 10, "LOC:COMISION",
     [](Run& r, std::string_view v) { r.LOC.COMISION = v; }},
    {"Fct:Web", 1, "Direccion pagina Web", kAlfa, K::Literal, "www.empresa.com.co", 20, "LOC:WEB",
     [](Run& r, std::string_view v) { r.LOC.WEB = v; }},
    {"Fct:Mision", 1, "Mision", kAlfa, K::Literal, "SUMINISTRO DE PERSONAL EN MISION", 50, "LOC:MISION",
     [](Run& r, std::string_view v) { r.LOC.MISION = v; }},
    {"Fct:Contribuyente", 0, "Resoluci\xF3n Gran Contribuyente", kAlfa, K::Literal,
     "RESOLUCI\xD3N No. 10520 DE DIC. 18/2003", 100, "LOC:RES_CONTRIBUYENTE",
     [](Run& r, std::string_view v) { r.LOC.RES_CONTRIBUYENTE = v; }},
    {"Fct:Retenedor", 0, "Resoluci\xF3n Gran Contribuyente", kAlfa, K::Literal, "AGENTES RETENEDORES DE IVA", 100,
     "LOC:RETENEDOR", [](Run& r, std::string_view v) { r.LOC.RETENEDOR = v; }},
    {"Fct:OtroRet", 0, "Otro mensaje retencion", kAlfa, K::Literal, "", 100, "LOC:OTRORET",
     [](Run& r, std::string_view v) { r.LOC.OTRORET = v; }},
    {"Fct:Prefijo", 1, "Prefijo para facturas", kAlfa, K::Literal, "CB", 6, "LOC:PREFIJO",
     [](Run& r, std::string_view v) { r.LOC.PREFIJO = v; }},
    {"Fct:Mensaje1", 1, "Mensaje 1 para facturas", kAlfa, K::Mensaje1,
     "AGENTE NO RETENEDOR DEL IMPUESTO A LAS VENTAS FAVOR PAGAR CON CHEQUE CRUZADO A NOMBRE DE ", 255, "MENSAJE1",
     [](Run& r, std::string_view v) { r.MENSAJE1 = v; }},
    {"Fct:Mensaje2", 1, "Mensaje 2 para facturas", kAlfa, K::Literal,
     "Factura de venta a partir de la fecha de vencimiento de esta factura se causaran intereses por mora a "
     "la tasa m\xE1xima legal vigente.",
     255, "MENSAJE2", [](Run& r, std::string_view v) { r.MENSAJE2 = v; }},
    {"Fct:Mensaje3", 1, "Mensaje 3 para facturas", kAlfa, K::Literal,
     "Se hace constar que la firma de una persona distinta al comprador, implica que dicha persona se entiende "
     "autorizada expresamente por el comprador para firmar, confesar la deuda y obligar al comprador.",
     255, "MENSAJE3", [](Run& r, std::string_view v) { r.MENSAJE3 = v; }},
    {"Fct:RegTriEsp1", 1, "Registro1 tibutario Especial", kAlfa, K::Literal, "", 100, "REGTRIESP1",
     [](Run& r, std::string_view v) { r.REGTRIESP1 = v; }},
    {"Fct:RegTriEsp2", 1, "Registro2 tibutario Especial", kAlfa, K::Literal, "", 100, "REGTRIESP2",
     [](Run& r, std::string_view v) { r.REGTRIESP2 = v; }},
    {"Fct:RegTriEsp3", 1, "Registro3 tibutario Especial", kAlfa, K::Literal, "", 100, "REGTRIESP3",
     [](Run& r, std::string_view v) { r.REGTRIESP3 = v; }},
    {"Fct:FactIVA", 1, "Factor Iva 1000 = 10 % (10*100)", kNum, K::Literal, kFactIvaDefault, 0,
     "FACTOR_IVA (value / 10000)", [](Run& r, std::string_view v) { r.FACTOR_IVA = factor_iva(v); }},
    {"Fct:Ciudad1", 0, "Ciudad 1 factura", kAlfa, K::Literal, "Bogot\xE1", 24, "CIUDAD1",
     [](Run& r, std::string_view v) { r.CIUDADn[0] = v; }},
    {"Fct:Direccion1", 0, "Direccion 1 factura", kAlfa, K::Literal, "Cra. 15 No. 8-21 Of. 210", 24, "DIRECCION1",
     [](Run& r, std::string_view v) { r.DIRECCIONn[0] = v; }},
    {"Fct:Telefono1", 0, "Direccion 1 factura", kAlfa, K::Literal, "Tel: (051) 3104422", 24, "TELEFONO1",
     [](Run& r, std::string_view v) { r.TELEFONOn[0] = v; }},
    {"Fct:Fax1", 0, "Direccion 1 factura", kAlfa, K::Literal, "Fax: (051) 3104423", 24, "FAX1",
     [](Run& r, std::string_view v) { r.FAXn[0] = v; }},
    {"Fct:Ciudad2", 0, "Ciudad 2 factura", kAlfa, K::Literal, "Barranquilla", 24, "CIUDAD2",
     [](Run& r, std::string_view v) { r.CIUDADn[1] = v; }},
    {"Fct:Direccion2", 0, "Direccion 2 factura", kAlfa, K::Literal, "Cra 40 Nro.10-15 Of 204", 24, "DIRECCION2",
     [](Run& r, std::string_view v) { r.DIRECCIONn[1] = v; }},
    {"Fct:Telefono2", 0, "Direccion 2 factura", kAlfa, K::Literal, "Tel : (055) 3887106", 24, "TELEFONO2",
     [](Run& r, std::string_view v) { r.TELEFONOn[1] = v; }},
    {"Fct:Fax2", 0, "Direccion 2 factura", kAlfa, K::Literal, "Fax : (055) 3887107", 24, "FAX2",
     [](Run& r, std::string_view v) { r.FAXn[1] = v; }},
    {"Fct:Ciudad3", 0, "Ciudad 3 factura", kAlfa, K::Literal, "Cali", 24, "CIUDAD3",
     [](Run& r, std::string_view v) { r.CIUDADn[2] = v; }},
    {"Fct:Direccion3", 0, "Direccion 3 factura", kAlfa, K::Literal, "Av. 6 Nro. 15 N 21", 24, "DIRECCION3",
     [](Run& r, std::string_view v) { r.DIRECCIONn[2] = v; }},
    {"Fct:Telefono3", 0, "Direccion 3 factura", kAlfa, K::Literal, "Tel : (052) 4730918", 24, "TELEFONO3",
     [](Run& r, std::string_view v) { r.TELEFONOn[2] = v; }},
    {"Fct:Fax3", 0, "Direccion 3 factura", kAlfa, K::Literal, "Fax : (052) 4730919", 24, "FAX3",
     [](Run& r, std::string_view v) { r.FAXn[2] = v; }},
    {"Fct:Ciudad4", 0, "Ciudad 4 factura", kAlfa, K::Literal, "Manizales", 24, "CIUDAD4",
     [](Run& r, std::string_view v) { r.CIUDADn[3] = v; }},
    {"Fct:Direccion4", 0, "Direccion 4 factura", kAlfa, K::Literal, "Cra 18 Nro.21-60 Of 302", 24, "DIRECCION4",
     [](Run& r, std::string_view v) { r.DIRECCIONn[3] = v; }},
    {"Fct:Telefono4", 0, "Direccion 4 factura", kAlfa, K::Literal, "Tel : (056) 8203315", 24, "TELEFONO4",
     [](Run& r, std::string_view v) { r.TELEFONOn[3] = v; }},
    {"Fct:Fax4", 0, "Direccion 4 factura", kAlfa, K::Literal, "Fax : (056) 8203316", 24, "FAX4",
     [](Run& r, std::string_view v) { r.FAXn[3] = v; }},
    {"Fct:Ciudad5", 0, "Ciudad 5 factura", kAlfa, K::Literal, "Bucaramanga", 24, "CIUDAD5",
     [](Run& r, std::string_view v) { r.CIUDADn[4] = v; }},
    {"Fct:Direccion5", 0, "Direccion 5 factura", kAlfa, K::Literal, "Calle 33 N.27-09 local 4", 24, "DIRECCION5",
     [](Run& r, std::string_view v) { r.DIRECCIONn[4] = v; }},
    {"Fct:Telefono5", 0, "Direccion 5 factura", kAlfa, K::Literal, "Edificio Torre del Parque", 24, "TELEFONO5",
     [](Run& r, std::string_view v) { r.TELEFONOn[4] = v; }},
    {"Fct:Fax5", 0, "Direccion 5 factura", kAlfa, K::Literal, "Tel : (057) 6427530", 24, "FAX5",
     [](Run& r, std::string_view v) { r.FAXn[4] = v; }},
    // Read for every invoice by the invoice assembly, with the flag only.
    {"Rpt:logo", 1, nullptr, nullptr, K::Omitted, "", 255, "LOC:LOGO (image file of ?LOGO)", nullptr},
    {"Rpt:logo1", 1, nullptr, nullptr, K::Omitted, "", 255, "LOC:LOGO1 (image file of ?LOGO1)", nullptr},
};

// The 2 are the logo rows. A row added or dropped without changing kRunParameterCount stops the
// build here. Only the number is checked, not the order: a new run row must go above the logo
// rows, because run_parameters() takes the first kRunParameterCount rows and the logo rows have no
// store function to call.
static_assert(std::size(kParameters) == kRunParameterCount + 2);

}  // namespace

// The logo rows have a null type, and strcmp must not be given a null pointer, so that test comes
// first; such a row counts as not numeric. The comparison is by content, so it does not depend on
// the pointer being kNum itself.
bool CompanyParameter::numeric() const { return type != nullptr && std::strcmp(type, kNum) == 0; }

// A view of the static table, logo rows included. Nothing is copied, and the span stays valid for
// as long as the program runs.
std::span<const CompanyParameter> company_parameters() { return kParameters; }

// The leading part of the table, without the logo rows. Every row in it has a description, a type
// and a store function, which ReadCompanyParameters relies on. The static_assert above guarantees
// that the table is long enough for first().
std::span<const CompanyParameter> run_parameters() { return company_parameters().first(kRunParameterCount); }

// Searches the whole table, so the logo names are found too. The pointer refers to the static
// table: the caller does not own it and may keep it. Callers that go on to use store must allow
// for its being null in the logo rows.
const CompanyParameter* find_company_parameter(std::string_view name) {
  // A plain scan from the top: should two names ever match, the earlier row wins.
  for (const auto& p : kParameters)
    if (same_text(p.name, name)) return &p;
  // An unknown name is an ordinary result and not an error, so the caller has to test for null.
  return nullptr;
}

// Builds the default for one row from the texts passed in, without touching the run, so it can be
// called for any row. empresa and nit serve the rows that take the run's global values;
// loc_empresa is the value read for Fct:Empresa and matters only to Mensaje1.
std::string company_parameter_default(const CompanyParameter& p, std::string_view empresa, std::string_view nit,
                                      std::string_view loc_empresa) {
  switch (p.default_kind) {
    // Returned exactly as the table has it, without trimming: the default of Fct:TipoEmp keeps its
    // trailing blank.
    case K::Literal:
      return p.default_text;
    // The global company name, not the Fct:Empresa parameter, which arrives separately as
    // loc_empresa.
    case K::Empresa:
      return std::string(rtrim(empresa));
    case K::Nit:
      return std::string(rtrim(nit));
    // The table text ends in a blank that separates it from the name, and the name is trimmed so
    // that the full stop follows it directly: a loc_empresa of "UNO   " gives "... A NOMBRE DE
    // UNO." With an empty name the text ends in "DE ."
    case K::Mensaje1:
      return std::string(rtrim(std::string(p.default_text) + std::string(rtrim(loc_empresa)) + "."));
    // Leaves the switch for the empty text below. With each kind listed and no default label, a
    // compiler can warn when a new DefaultKind is not handled here.
    case K::Omitted:
      break;
  }
  return {};
}

// Turns the stored whole number into a factor by moving the decimal point four places: "1000"
// gives 0.1, that is 10 %, and "1600" gives 0.16.
double factor_iva(std::string_view text) {
  // The result is empty when the text cannot be read as a number; the next line then puts the
  // default in its place, so a bad entry yields 0.1 and not an error.
  auto v = decimal_from_text(text);
  if (!v) v = decimal_from_text(kFactIvaDefault);
  return decimal_shift_down(*v, 4);
}

// Fills the run's fields row by row, then composes the header texts. A failed read ends it at
// once: fields of earlier rows keep their new values, while the failing row, the later ones and
// the composed texts stay as they were. It returns nothing, so the failure is reported through
// ReadFailed alone.
void Run::ReadCompanyParameters() {
  // In table order: "Fct:Empresa" comes before "Fct:Mensaje1", whose default
  // is composed from the value read for it.
  for (const CompanyParameter& p : run_parameters()) {
    // Worked out inside the loop and not beforehand, because LOC.EMPRESA changes when its own row
    // is stored and a later row needs the new value.
    const std::string deflt = company_parameter_default(p, GLO.EMPRESA.view(), GLO.NIT.view(), LOC.EMPRESA.view());
    // The value is not to be used until utl.Error() has been asked, which is why the store comes
    // after that check.
    const std::string value = utl.LEERVSV(p.name, p.flag, p.description, p.type, deflt, std::nullopt, std::nullopt);
    // A store that cannot be read is no blank company: nothing is printed.
    if (const std::string e = utl.Error(); !e.empty()) return ReadFailed(e);
    // The row's own function picks the field. Most assign the text as it is; the one for
    // Fct:FactIVA converts it with factor_iva first.
    p.store(*this, value);
  }

  // The composed texts come after the loop because they need the values just read. Each one uses
  // only fields filled there and none of the others, so their order among themselves is free.
  LOC.NITT = "NIT: " + LOC.NIT.str();
  LOC.DIRECCIONT = "DIRECION: " + LOC.DIRECCION.str();
  // The fax as stored: its padding falls after the visible text.
  LOC.TELEFONOT = "TELEFONO: " + LOC.TELEFONO.str() + " FAX: " + std::string(LOC.FAX.view());
  // City and web address carry no label, unlike the three texts above, so the trimmed value is the
  // whole text.
  LOC.CIUDADT = LOC.CIUDAD.trimmed();
  LOC.WEBT = LOC.WEB.trimmed();
}

}  // namespace ech35
