// ReadCompanyParameters: the 52 reads, their destinations and the composed texts.
#include <gtest/gtest.h>

#include <functional>

#include "base/cp1252.h"
#include "host/globals.h"
#include "host/utility.h"
#include "run/company_parameters.h"
#include "state/run_state.h"
#include "support/test_db.h"
#include "support/utility_fakes.h"

namespace ech35 {
namespace {

using testing::RecordingUtility;
using testing::UtilityFakeHost;

// Ends in a blank, because the tests append the value of "Fct:Empresa" and a full stop to build
// the expected default of "Fct:Mensaje1".
const std::string kMensaje1 =
    "AGENTE NO RETENEDOR DEL IMPUESTO A LAS VENTAS FAVOR PAGAR CON CHEQUE CRUZADO A NOMBRE DE ";

// A test fills utility.params with the values the fake library should hand out, calls
// read_parameters() and then looks at one of two things: utility.leervsv, which records the calls
// as they were made, or the returned Run, which holds the stored and composed values. A name with
// no entry in params gives back the default passed in the call, so an untouched fixture exercises
// the defaults.
class CompanyParameterReads : public ::testing::Test {
 protected:
  // Two defaults come from the globals rather than from fixed text: EMPRESA supplies the one for
  // "Fct:Razon_Social" and NIT the one for "Fct:Nit". They must be set before read_parameters(),
  // and the reset comes first so that it does not wipe them.
  void SetUp() override {
    reset_process_globals();
    GLO.EMPRESA = "ACME S.A.";
    GLO.NIT = "900.123.456-7";
  }
  // GLO outlives the fixture, so values set here or in a test body, such as CIAUSR = "01", would
  // otherwise carry over into the next test of the process.
  void TearDown() override { reset_process_globals(); }

  // A run over the fake library: reads the parameters once.
  std::unique_ptr<ech35::Run> read_parameters() {
    // The host is kept in the fixture, not in a local, because the returned Run is built on it. A
    // second call replaces the host, so finish with the earlier Run before calling again.
    fake_host = std::make_unique<UtilityFakeHost>(utility);
    auto run = std::make_unique<ech35::Run>(fake_host->host);
    run->ReadCompanyParameters();
    return run;
  }

  // Declared before fake_host, which is built on it: members are destroyed in reverse order, so
  // the host goes first.
  RecordingUtility utility;
  std::unique_ptr<UtilityFakeHost> fake_host;
};

// Pins the arguments of each call as well as the order. The order matters because a later default
// can depend on an earlier value.
TEST_F(CompanyParameterReads, MakesTheFiftyTwoCallsInOrder) {
  // The trailing blanks are deliberate. This value is read by call 18 and goes into the default of
  // call 26, "Fct:Mensaje1", where it must appear clipped: "... A NOMBRE DE EMPRESA DE PRUEBA."
  // with the full stop right after the name.
  utility.params["Fct:Empresa"] = "EMPRESA DE PRUEBA   ";
  struct Call {
    const char* name;
    // With 1 a value stored for the user's company is used; with 0 only the one stored under an
    // empty CIA counts. ReadsTheStoreOfTheCompany shows the difference with "Fct:Ciudad" (1) and
    // "Fct:Ciudad1" (0).
    int flag;
    const char* description;  // UTF-8
    const char* type;
    std::string deflt;  // UTF-8
  };
  // The position in this list is the position of the call, so a new parameter has to be inserted
  // where it is read, not appended.
  const std::vector<Call> expected = {
      {"Fct:Resolucion", 1, "Numero de Resolucion Factura", "Alfanumerica", "No. 990000123456"},
      {"Fct:Fecha_Res", 1, "Fecha de Resolucion Factura", "Alfanumerica", "2003/02/14"},
      {"Fct:Razon_Social", 1, "RazonSocial de la Empresa", "Alfanumerica", "ACME S.A."},
      {"Fct:Razon_Social_Alt", 1, "RazonSocial Alterna de la Empresa", "Alfanumerica", "NUBERA LTDA."},
      {"Fct:Nit", 1, "Nit de la Empresa", "Alfanumerica", "900.123.456-7"},
      {"Fct:Iva_Reg", 1, "Iva Regimen Comun", "Alfanumerica", "IVA REGIMEN COMUN"},
      {"Fct:Direccion", 1, "Direccion de la Empresa", "Alfanumerica", "CRA 50 No. 21 - 08"},
      {"Fct:Ciudad", 1, "Ciudad de la Empresa", "Alfanumerica", "Rionegro - Antioquia - Colombia"},
      {"Fct:Telefono", 1, "Telefono de la Empresa", "Alfanumerica", "(57 4) 4481090"},
      {"Fct:Fax", 1, "Fax de la Empresa", "Alfanumerica", "(57 4) 4481091"},
      {"Fct:Num_Desde", 1, "Numeracion de la Factura Desde", "Alfanumerica", "00001"},
      {"Fct:Num_Hasta", 1, "Numeracion de la Factura Hasta", "Alfanumerica", "01000"},
      {"Fct:TipoEmp", 1, "Tipo de Empresa", "Alfanumerica", "Gran Contibuyente "},
      {"Fct:Res_TipoEmp", 1, "Resolucion de Tipo de Empresa", "Alfanumerica", "GRANDES CONTRIBUYENTES"},
      {"Fct:Res_Tipo", 1, "Nro Resolucion gran Contribuyente", "Alfanumerica", "No. 990000123456"},
      {"Fct:Fecha_tipo", 1, "Fecha Resolucion gran Contribuyente", "Alfanumerica", "2003/02/14"},
      {"Fct:Tipo_Iva", 1, "Tipo de Iva Gran Contribuyente", "Alfanumerica", "NO EFECTUAR RETENCION DEL IVA"},
      {"Fct:Empresa", 0, "Nombre de la Empresa", "Alfanumerica", ""},
      {"Fct:Comision", 0, "Titulo de la Comision", "Alfanumerica", "COMISION"},
      {"Fct:Web", 1, "Direccion pagina Web", "Alfanumerica", "www.empresa.com.co"},
      {"Fct:Mision", 1, "Mision", "Alfanumerica", "SUMINISTRO DE PERSONAL EN MISION"},
      {"Fct:Contribuyente", 0, "Resolución Gran Contribuyente", "Alfanumerica",
       "RESOLUCIÓN No. 10520 DE DIC. 18/2003"},
      {"Fct:Retenedor", 0, "Resolución Gran Contribuyente", "Alfanumerica", "AGENTES RETENEDORES DE IVA"},
      {"Fct:OtroRet", 0, "Otro mensaje retencion", "Alfanumerica", ""},
      {"Fct:Prefijo", 1, "Prefijo para facturas", "Alfanumerica", "CB"},
      {"Fct:Mensaje1", 1, "Mensaje 1 para facturas", "Alfanumerica", kMensaje1 + "EMPRESA DE PRUEBA."},
      {"Fct:Mensaje2", 1, "Mensaje 2 para facturas", "Alfanumerica",
       "Factura de venta a partir de la fecha de vencimiento de esta factura se causaran intereses por mora a la "
       "tasa máxima legal vigente."},
      {"Fct:Mensaje3", 1, "Mensaje 3 para facturas", "Alfanumerica",
       "Se hace constar que la firma de una persona distinta al comprador, implica que dicha persona se entiende "
       "autorizada expresamente por el comprador para firmar, confesar la deuda y obligar al comprador."},
      {"Fct:RegTriEsp1", 1, "Registro1 tibutario Especial", "Alfanumerica", ""},
      {"Fct:RegTriEsp2", 1, "Registro2 tibutario Especial", "Alfanumerica", ""},
      {"Fct:RegTriEsp3", 1, "Registro3 tibutario Especial", "Alfanumerica", ""},
      {"Fct:FactIVA", 1, "Factor Iva 1000 = 10 % (10*100)", "Numerica", "1000"},
      {"Fct:Ciudad1", 0, "Ciudad 1 factura", "Alfanumerica", "Bogotá"},
      {"Fct:Direccion1", 0, "Direccion 1 factura", "Alfanumerica", "Cra. 15 No. 8-21 Of. 210"},
      {"Fct:Telefono1", 0, "Direccion 1 factura", "Alfanumerica", "Tel: (051) 3104422"},
      {"Fct:Fax1", 0, "Direccion 1 factura", "Alfanumerica", "Fax: (051) 3104423"},
      {"Fct:Ciudad2", 0, "Ciudad 2 factura", "Alfanumerica", "Barranquilla"},
      {"Fct:Direccion2", 0, "Direccion 2 factura", "Alfanumerica", "Cra 40 Nro.10-15 Of 204"},
      {"Fct:Telefono2", 0, "Direccion 2 factura", "Alfanumerica", "Tel : (055) 3887106"},
      {"Fct:Fax2", 0, "Direccion 2 factura", "Alfanumerica", "Fax : (055) 3887107"},
      {"Fct:Ciudad3", 0, "Ciudad 3 factura", "Alfanumerica", "Cali"},
      {"Fct:Direccion3", 0, "Direccion 3 factura", "Alfanumerica", "Av. 6 Nro. 15 N 21"},
      {"Fct:Telefono3", 0, "Direccion 3 factura", "Alfanumerica", "Tel : (052) 4730918"},
      {"Fct:Fax3", 0, "Direccion 3 factura", "Alfanumerica", "Fax : (052) 4730919"},
      {"Fct:Ciudad4", 0, "Ciudad 4 factura", "Alfanumerica", "Manizales"},
      {"Fct:Direccion4", 0, "Direccion 4 factura", "Alfanumerica", "Cra 18 Nro.21-60 Of 302"},
      {"Fct:Telefono4", 0, "Direccion 4 factura", "Alfanumerica", "Tel : (056) 8203315"},
      {"Fct:Fax4", 0, "Direccion 4 factura", "Alfanumerica", "Fax : (056) 8203316"},
      {"Fct:Ciudad5", 0, "Ciudad 5 factura", "Alfanumerica", "Bucaramanga"},
      {"Fct:Direccion5", 0, "Direccion 5 factura", "Alfanumerica", "Calle 33 N.27-09 local 4"},
      {"Fct:Telefono5", 0, "Direccion 5 factura", "Alfanumerica", "Edificio Torre del Parque"},
      {"Fct:Fax5", 0, "Direccion 5 factura", "Alfanumerica", "Tel : (057) 6427530"},
  };
  read_parameters();
  // Stops the test on a wrong count, since the loop below indexes leervsv by the size of the
  // expected list.
  ASSERT_EQ(utility.leervsv.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& e = expected[i];
    const auto& c = utility.leervsv[i];
    SCOPED_TRACE(::testing::Message() << "#" << i + 1 << " " << e.name);
    EXPECT_EQ(c.name, e.name);
    EXPECT_EQ(c.flag, e.flag);
    // The calls carry Windows-1252 text while this source is UTF-8. The "ó" of "Resolución" is two
    // bytes here and one in the recorded call, so comparing without the conversion would fail.
    EXPECT_EQ(c.description, from_utf8(e.description));
    EXPECT_EQ(c.type, std::string(e.type));
    EXPECT_EQ(c.deflt, from_utf8(e.deflt));
    EXPECT_FALSE(c.opt6);
    EXPECT_FALSE(c.opt7);
  }
}

// Gives each text parameter its own value, so two swapped destinations show up as a mismatch
// instead of passing by chance.
TEST_F(CompanyParameterReads, StoresEveryValueInItsDestination) {
  using Get = std::function<std::string_view(const ech35::Run&)>;
  // The position here decides the value a parameter gets: "Fct:Nit" is fifth and gets V5.
  // "Fct:FactIVA" is left out because it ends up as a number, so from there on the numbering runs
  // one behind the call order: "Fct:Ciudad1" is call 33 but gets V32. Branch n is stored at index
  // n - 1 of the arrays.
  const std::vector<std::pair<const char*, Get>> destinations = {
      {"Fct:Resolucion", [](const ech35::Run& r) { return r.LOC.RESOLUCION.trimmed(); }},
      {"Fct:Fecha_Res", [](const ech35::Run& r) { return r.LOC.FECHA.trimmed(); }},
      {"Fct:Razon_Social", [](const ech35::Run& r) { return r.LOC.RAZON.trimmed(); }},
      {"Fct:Razon_Social_Alt", [](const ech35::Run& r) { return r.LOC.RAZON_ALT.trimmed(); }},
      {"Fct:Nit", [](const ech35::Run& r) { return r.LOC.NIT.trimmed(); }},
      {"Fct:Iva_Reg", [](const ech35::Run& r) { return r.LOC.IVA_REG.trimmed(); }},
      {"Fct:Direccion", [](const ech35::Run& r) { return r.LOC.DIRECCION.trimmed(); }},
      {"Fct:Ciudad", [](const ech35::Run& r) { return r.LOC.CIUDAD.trimmed(); }},
      {"Fct:Telefono", [](const ech35::Run& r) { return r.LOC.TELEFONO.trimmed(); }},
      {"Fct:Fax", [](const ech35::Run& r) { return r.LOC.FAX.trimmed(); }},
      {"Fct:Num_Desde", [](const ech35::Run& r) { return r.LOC.NUM_DESDE.trimmed(); }},
      {"Fct:Num_Hasta", [](const ech35::Run& r) { return r.LOC.NUM_HASTA.trimmed(); }},
      {"Fct:TipoEmp", [](const ech35::Run& r) { return r.LOC.TIPOEMP.trimmed(); }},
      {"Fct:Res_TipoEmp", [](const ech35::Run& r) { return r.LOC.RES_TIPOEMP.trimmed(); }},
      {"Fct:Res_Tipo", [](const ech35::Run& r) { return r.LOC.RES_TIPO.trimmed(); }},
      {"Fct:Fecha_tipo", [](const ech35::Run& r) { return r.LOC.FECHA_TIPO.trimmed(); }},
      {"Fct:Tipo_Iva", [](const ech35::Run& r) { return r.LOC.TIPO_IVA.trimmed(); }},
      {"Fct:Empresa", [](const ech35::Run& r) { return r.LOC.EMPRESA.trimmed(); }},
      {"Fct:Comision", [](const ech35::Run& r) { return r.LOC.COMISION.trimmed(); }},
      {"Fct:Web", [](const ech35::Run& r) { return r.LOC.WEB.trimmed(); }},
      {"Fct:Mision", [](const ech35::Run& r) { return r.LOC.MISION.trimmed(); }},
      {"Fct:Contribuyente", [](const ech35::Run& r) { return r.LOC.RES_CONTRIBUYENTE.trimmed(); }},
      {"Fct:Retenedor", [](const ech35::Run& r) { return r.LOC.RETENEDOR.trimmed(); }},
      {"Fct:OtroRet", [](const ech35::Run& r) { return r.LOC.OTRORET.trimmed(); }},
      {"Fct:Prefijo", [](const ech35::Run& r) { return r.LOC.PREFIJO.trimmed(); }},
      {"Fct:Mensaje1", [](const ech35::Run& r) { return r.MENSAJE1.trimmed(); }},
      {"Fct:Mensaje2", [](const ech35::Run& r) { return r.MENSAJE2.trimmed(); }},
      {"Fct:Mensaje3", [](const ech35::Run& r) { return r.MENSAJE3.trimmed(); }},
      {"Fct:RegTriEsp1", [](const ech35::Run& r) { return r.REGTRIESP1.trimmed(); }},
      {"Fct:RegTriEsp2", [](const ech35::Run& r) { return r.REGTRIESP2.trimmed(); }},
      {"Fct:RegTriEsp3", [](const ech35::Run& r) { return r.REGTRIESP3.trimmed(); }},
      {"Fct:Ciudad1", [](const ech35::Run& r) { return r.CIUDADn[0].trimmed(); }},
      {"Fct:Direccion1", [](const ech35::Run& r) { return r.DIRECCIONn[0].trimmed(); }},
      {"Fct:Telefono1", [](const ech35::Run& r) { return r.TELEFONOn[0].trimmed(); }},
      {"Fct:Fax1", [](const ech35::Run& r) { return r.FAXn[0].trimmed(); }},
      {"Fct:Ciudad2", [](const ech35::Run& r) { return r.CIUDADn[1].trimmed(); }},
      {"Fct:Direccion2", [](const ech35::Run& r) { return r.DIRECCIONn[1].trimmed(); }},
      {"Fct:Telefono2", [](const ech35::Run& r) { return r.TELEFONOn[1].trimmed(); }},
      {"Fct:Fax2", [](const ech35::Run& r) { return r.FAXn[1].trimmed(); }},
      {"Fct:Ciudad3", [](const ech35::Run& r) { return r.CIUDADn[2].trimmed(); }},
      {"Fct:Direccion3", [](const ech35::Run& r) { return r.DIRECCIONn[2].trimmed(); }},
      {"Fct:Telefono3", [](const ech35::Run& r) { return r.TELEFONOn[2].trimmed(); }},
      {"Fct:Fax3", [](const ech35::Run& r) { return r.FAXn[2].trimmed(); }},
      {"Fct:Ciudad4", [](const ech35::Run& r) { return r.CIUDADn[3].trimmed(); }},
      {"Fct:Direccion4", [](const ech35::Run& r) { return r.DIRECCIONn[3].trimmed(); }},
      {"Fct:Telefono4", [](const ech35::Run& r) { return r.TELEFONOn[3].trimmed(); }},
      {"Fct:Fax4", [](const ech35::Run& r) { return r.FAXn[3].trimmed(); }},
      {"Fct:Ciudad5", [](const ech35::Run& r) { return r.CIUDADn[4].trimmed(); }},
      {"Fct:Direccion5", [](const ech35::Run& r) { return r.DIRECCIONn[4].trimmed(); }},
      {"Fct:Telefono5", [](const ech35::Run& r) { return r.TELEFONOn[4].trimmed(); }},
      {"Fct:Fax5", [](const ech35::Run& r) { return r.FAXn[4].trimmed(); }},
  };
  // Fails when a parameter is added without a destination here, which would otherwise go untested.
  ASSERT_EQ(destinations.size(), kRunParameterCount - 1);  // all but the IVA factor
  // A distinct short value for every parameter: V1, V2, ...
  for (size_t i = 0; i < destinations.size(); ++i) utility.params[destinations[i].first] = "V" + std::to_string(i + 1);
  auto run = read_parameters();
  for (size_t i = 0; i < destinations.size(); ++i)
    EXPECT_EQ(destinations[i].second(*run), "V" + std::to_string(i + 1)) << destinations[i].first;
  // These fields have no parameter of their own; they are composed from values just read.
  // Inserting a row earlier in the list shifts the numbers expected here: V5 is the Nit, V7 the
  // address, V8 the city and V20 the web address.
  EXPECT_EQ(run->LOC.NITT, "NIT: V5");
  EXPECT_EQ(run->LOC.DIRECCIONT, "DIRECION: V7");
  EXPECT_EQ(run->LOC.CIUDADT, "V8");
  EXPECT_EQ(run->LOC.WEBT, "V20");
}

TEST_F(CompanyParameterReads, DefaultsGiveTheComposedHeaderTexts) {
  // The 50 characters compared below are the label "TELEFONO: " (10), the number (14), " FAX: "
  // (6), the fax (14) and 6 blanks of padding.
  auto run = read_parameters();
  // The defaults of "Fct:Telefono" and "Fct:Fax", nothing between the pieces;
  // the fax's own padding follows it.
  EXPECT_EQ(run->LOC.TELEFONOT.view().substr(0, 50), "TELEFONO: (57 4) 4481090 FAX: (57 4) 4481091      ");
  EXPECT_EQ(run->LOC.NITT, "NIT: 900.123.456-7");
  EXPECT_EQ(run->LOC.DIRECCIONT, "DIRECION: CRA 50 No. 21 - 08");
  EXPECT_EQ(run->LOC.CIUDADT, "Rionegro - Antioquia - Colombia");
  EXPECT_EQ(run->LOC.WEBT, "www.empresa.com.co");
  EXPECT_EQ(run->LOC.RAZON, "ACME S.A.");
  // 0xE1 is "á" in Windows-1252, a single byte in the stored field.
  EXPECT_EQ(run->CIUDADn[0], "Bogot\xE1");
  // The text counts hundredths of a percent, so the default "1000" is 10 % and 1000 / 10000 gives
  // 0.1.
  EXPECT_DOUBLE_EQ(run->FACTOR_IVA, 0.1);
  // A branch text of 25 characters keeps its first 24.
  EXPECT_EQ(run->TELEFONOn[4].view(), "Edificio Torre del Parqu");
}

// Checks with view() look at the field's full width and so prove where a value is cut; comparing
// the field itself with a text disregards the padding at its end.
TEST_F(CompanyParameterReads, EdgeCasesOfTheStoredValues) {
  utility.params["Fct:Web"] = "www.una-empresa-larga.com.co";
  utility.params["Fct:Telefono"] = "  555 1234";  // leading blanks stay
  utility.params["Fct:Fax"] = "";
  utility.params["Fct:Prefijo"] = "ABCDEFGH";
  auto run = read_parameters();
  // The web address is cut at 20 before LOC:WEBT (120) is composed.
  EXPECT_EQ(run->LOC.WEB.view(), "www.una-empresa-larg");
  EXPECT_EQ(run->LOC.WEBT, "www.una-empresa-larg");
  // Of the three blanks before 555, one belongs to the label and two to the value.
  EXPECT_EQ(run->LOC.TELEFONOT, "TELEFONO:   555 1234 FAX:");  // an empty fax: nothing after " FAX: "
  EXPECT_EQ(run->LOC.PREFIJO.view(), "ABCDEF");
}

// Clipping applies to the company name only. The blank that ends the fixed text stays, even when
// no name follows it.
TEST_F(CompanyParameterReads, EmptyEmpresaLeavesTheBlankBeforeTheFullStop) {
  GLO.EMPRESA = "";
  read_parameters();
  // Must hold before entries 25 and 2 are indexed; indexes are zero-based, so entry 25 is call 26.
  ASSERT_EQ(utility.leervsv.size(), kRunParameterCount);
  EXPECT_EQ(utility.leervsv[25].name, "Fct:Mensaje1");
  EXPECT_EQ(utility.leervsv[25].deflt, kMensaje1 + ".");
  EXPECT_TRUE(utility.leervsv[25].deflt->ends_with("A NOMBRE DE ."));
  EXPECT_EQ(utility.leervsv[2].deflt, "");  // "Fct:Razon_Social" from an empty GLO:EMPRESA
}

// A number is divided by 10000, so "1250" gives 0.125. Surrounding blanks are accepted and "0" is
// a valid factor of zero, not a missing one. Text that is not wholly a number gives the default
// 0.10: "19%" is not read as 19, and "nan" does not get through as a floating-point NaN.
TEST_F(CompanyParameterReads, IvaFactorFromItsText) {
  struct Case {
    const char* text;
    double factor;
  } cases[] = {
      {"1000", 0.10}, {"1600", 0.16}, {"1900", 0.19}, {"0", 0},    {" 1900 ", 0.19}, {"1250", 0.125},
      {"abc", 0.10},  {"", 0.10},     {"19%", 0.10},  {"nan", 0.10},
  };
  for (const auto& c : cases) {
    // Keeps the record down to the calls of a single run, as the same recorder serves all the
    // cases.
    utility.leervsv.clear();
    utility.params["Fct:FactIVA"] = c.text;
    auto run = read_parameters();
    EXPECT_EQ(run->FACTOR_IVA, c.factor) << "\"" << c.text << "\"";  // exact: decimal division
  }
}

// Uses the real library over a test database in place of the recorder, once per backend, to check
// which stored row wins.
TEST_F(CompanyParameterReads, ReadsTheStoreOfTheCompany) {
  for (const auto& backend : testing::test_backends()) {
    SCOPED_TRACE(backend);
    auto db = testing::make_test_db(backend);
    ASSERT_TRUE(db);
    // An empty CIA marks the row shared by all companies. "Fct:Ciudad" and "Fct:Ciudad1" have both
    // kinds of row, to show each flag choosing; "Fct:FactIVA" has only the company's row and
    // "Fct:Empresa" only the shared one.
    testing::exec(*db,
                  "INSERT INTO VSV (CIA, NOMBRE, VALOR) VALUES "
                  "('', 'Fct:Ciudad', 'Medellín'), ('01', 'Fct:Ciudad', 'Bogotá D.C.'), "
                  "('', 'Fct:Ciudad1', 'Pereira'), ('01', 'Fct:Ciudad1', 'no se lee'), "
                  "('01', 'Fct:FactIVA', '1900'), ('', 'Fct:Empresa', 'Compañía')");
    auto utl = make_utility_library(*db);
    // Selects the company whose rows are looked up, so it has to be set before the parameters are
    // read.
    GLO.CIAUSR = "01";
    // Local objects instead of read_parameters(), which is tied to the recorder. Their order
    // matters: run, fake, utl and db are destroyed in that sequence, each before what it was built
    // on.
    UtilityFakeHost fake(*utl);
    ech35::Run run(fake.host);
    // Taken after the inserts and the construction, so that only statements prepared by the reads
    // are counted. The 104 below is 52 parameters times two possible rows, the company's and the
    // shared one.
    const int64_t prepared = db->StatementsPrepared();
    run.ReadCompanyParameters();
    EXPECT_EQ(run.LOC.CIUDADT, "Bogot\xE1 D.C.");
    EXPECT_EQ(run.CIUDADn[0], "Pereira");  // flag 0: the company's own value is not read
    EXPECT_EQ(run.FACTOR_IVA, 0.19);
    // The literal is split because "a" is a hexadecimal digit: written together, "\xEDa" would be
    // taken as one escape.
    EXPECT_EQ(run.LOC.EMPRESA, "Compa\xF1\xED" "a");
    EXPECT_TRUE(run.MENSAJE1.trimmed().ends_with("A NOMBRE DE Compa\xF1\xED" "a."));
    EXPECT_EQ(run.LOC.RESOLUCION, "No. 990000123456");  // nothing stored: the default
    // Up to 104 lookups, one prepared statement.
    EXPECT_LE(db->StatementsPrepared() - prepared, 1);
  }
}

// The table holds the 52 parameters a run reads, followed by the two logo entries, which is why
// those sit at indexes 52 and 53.
TEST(CompanyParameters, TableCoversTheLogosAndFindsByName) {
  ASSERT_EQ(company_parameters().size(), kRunParameterCount + 2);
  EXPECT_STREQ(company_parameters()[52].name, "Rpt:logo");
  EXPECT_STREQ(company_parameters()[53].name, "Rpt:logo1");
  // Covers only the entries of run_parameters(); the logos are not checked for a store.
  for (const auto& p : run_parameters()) EXPECT_NE(p.store, nullptr) << p.name;
  // Trailing blanks in the name are ignored, but case is not, as "fct:web" below shows. An unknown
  // name gives a null pointer, so the result has to be tested before it is used.
  ASSERT_NE(find_company_parameter("Fct:FactIVA  "), nullptr);
  EXPECT_TRUE(find_company_parameter("Fct:FactIVA")->numeric());
  EXPECT_FALSE(find_company_parameter("Fct:Web")->numeric());
  EXPECT_EQ(find_company_parameter("fct:web"), nullptr);
  EXPECT_EQ(find_company_parameter("Fct:Nada"), nullptr);
}

}  // namespace
}  // namespace ech35
