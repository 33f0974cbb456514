/*
 * Draws the demo's two logos, writes them as files and fills a database with the demo company and
 * its invoices; it also stamps such a database with a version and compares versions.
 * load_demo_data runs load_demo_company first and the invoice script after it, and
 * load_demo_company places the logo files before it inserts a single row, so a refused logo leaves
 * the tables as they were. The two sides meet in the Rpt:logo and Rpt:logo1 rows of VSV: loading
 * stores the file paths there, and demo_logos_named reads them back. Steps report through Status,
 * and the first one that fails ends the chain. The tables the scripts fill must exist beforehand;
 * only ECH35_DEMO is created here.
 */
#include "app/demo_data.h"

#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/i18n.h"
#include "platform/file_system.h"

namespace ech35::app {
namespace {

// A picture as PNG bytes.
std::string png_of(cairo_surface_t* s) {
  // The picture is gathered in memory and not sent straight to a file, because may_write has to
  // compare the whole of it with what is on disk before anything is written.
  std::string png;
  // cairo takes a plain C function pointer, so the lambda captures nothing and gets the string
  // through the closure argument. cairo may call it several times for one picture, which is why it
  // appends.
  auto collect = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  // A failure part way leaves the first bytes of a PNG in the string. They are dropped, so that an
  // empty string is the one sign of failure; write_logos tests for it. An error in creating the
  // surface ends here too, since cairo returns a surface in an error state and not a null pointer.
  if (cairo_surface_write_to_png_stream(s, collect, &png) != CAIRO_STATUS_SUCCESS) png.clear();
  return png;
}

// The two logos: a wide company mark and a square seal, drawn with cairo.
std::string company_mark() {
  // RGB24 has no transparency and a new surface starts out black, hence the white paint over the
  // whole of it before the blue box. The box leaves a white margin of 10 pixels on each side: 10 +
  // 460 + 10 = 480 and 10 + 180 + 10 = 200.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 480, 200);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.05, 0.30, 0.55);
  cairo_rectangle(cr, 10, 10, 460, 180);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // The font is asked for by name, and another one may be substituted where it is not installed.
  // The PNG bytes then differ, and with them the comparison in may_write: a logo drawn with one
  // font is not "the very picture" when drawn with another.
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 64);
  // The point is the left end of the baseline, not the top corner of the text: the letters stand
  // on y = 125 and rise from there.
  cairo_move_to(cr, 40, 125);
  cairo_show_text(cr, "STO S.A.S.");
  // The context holds its own reference to the surface. Destroying it gives up only that one, so s
  // stays valid for png_of and is released after it.
  cairo_destroy(cr);
  std::string png = png_of(s);
  cairo_surface_destroy(s);
  return png;
}

// Works like company_mark but on a transparent ground: a red disc with a white ring inside it. The
// ring's line is centred on radius 60 and 10 wide, so it covers radii 55 to 65 and stays well
// within the disc of radius 90.
std::string seal() {
  // A new ARGB32 surface is fully transparent and is not painted over, so the corners around the
  // disc let the paper show through. The disc spans x 10 to 190 and y 20 to 200 of the 200 by 220
  // pixels.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 220);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.75, 0.10, 0.10);
  cairo_arc(cr, 100, 110, 90, 0, 2 * M_PI);
  // Filling also clears the current path. Without that the next arc would be joined to this one
  // and the stroke would draw both.
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_arc(cr, 100, 110, 60, 0, 2 * M_PI);
  cairo_set_line_width(cr, 10);
  cairo_stroke(cr);
  cairo_destroy(cr);
  std::string png = png_of(s);
  cairo_surface_destroy(s);
  return png;
}

// Whether png may go to path: no file there, the very picture there (then
// nothing is written), or a file the caller may replace.
Status may_write(const std::string& path, const std::string& png, const DemoLogos& logos, bool* there_already) {
  *there_already = false;
  // The overload with an error code is used so that a failed lookup does not throw. symlink_status
  // looks at the name itself and does not follow it: a link whose target is gone still counts as
  // something there, and is not taken for a free name.
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return Status::Ok();
  // Binary mode keeps the bytes as they are for the comparison. Something that cannot be opened
  // reads as empty, which never equals png, since write_logos has already turned away an empty
  // picture; it is then refused unless it is listed as replaceable.
  std::ifstream in(path, std::ios::binary);
  const std::string there((std::istreambuf_iterator<char>(in)), {});
  *there_already = there == png;
  // The paths are compared as text, so an entry of replaceable must be spelled just as
  // demo_logo_path builds it: "data/demo-logo.png" does not match "./data/demo-logo.png". The
  // paths from demo_logos_named have the spelling that was stored when that database was loaded.
  if (*there_already || std::find(logos.replaceable.begin(), logos.replaceable.end(), path) != logos.replaceable.end())
    return Status::Ok();
  // EEXIST goes along as the code, so a caller can tell a name already taken from a failed write,
  // which carries the code of the file operation instead.
  return Status::Error(trf("cannot write the logo: {} is there already and is not the demo's; the demo does not "
                           "replace it: move it away, or name the database otherwise",
                           path),
                       EEXIST);
}

// The logos into their files, each through an AtomicFile: whole, or the file
// as it was. Both names are checked before either is written: a file of
// another's under either leaves both alone and refuses the demo.
Status write_logos(const DemoLogos& logos, std::string* logo, std::string* logo1) {
  *logo = demo_logo_path(logos, "logo");
  *logo1 = demo_logo_path(logos, "seal");
  // Both pictures are drawn before either name is checked, so a drawing that fails also leaves
  // both files alone. The order is fixed: logo first, then seal, matching logo and logo1.
  const std::pair<std::string, std::string> files[] = {{*logo, company_mark()}, {*logo1, seal()}};
  bool there[2];
  // This pass only looks. It fills there[i] for both files or returns, so the second loop never
  // reads an unset flag. Merging the two loops would let the first logo be written before the
  // second name is found to be taken.
  for (size_t i = 0; i < 2; ++i) {
    if (files[i].second.empty()) return Status::Error(trf("cannot draw the logo {}", files[i].first));
    if (Status st = may_write(files[i].first, files[i].second, logos, &there[i]); !st.ok()) return st;
  }
  for (size_t i = 0; i < 2; ++i) {
    if (!there[i]) {
      // One AtomicFile for each picture, so the two are not replaced as a pair: when the second
      // fails, the first is already in its place. It has then been added to written, from which
      // the caller can tell what was put there.
      AtomicFile out(default_file_system(), files[i].first);
      Status st = out.Open();
      if (st.ok()) st = out.Append(files[i].second);
      if (st.ok()) st = out.Commit();
      // The message gets a prefix that says what was being done, while the code of the failed step
      // is passed on unchanged.
      if (!st.ok()) return Status::Error(trf("cannot write the logo: {}", st.message()), st.code());
    }
    // A logo that was already there with the same bytes is listed too, although nothing was
    // written for it. The list therefore says which files are in place and not which are new, a
    // difference that matters to a caller that would delete them.
    if (logos.written != nullptr) logos.written->push_back(files[i].first);
  }
  return Status::Ok();
}

// The company: a temporary-staffing and services firm of Rionegro with five
// branches. Every text fits its field on the form, the resolutions are of the
// invoices' year, and the base of the legal text is the subtotal (factor
// 10000, 100 %), on which the IVA is 19 %.
const char* const kCompanySql = R"sql(
INSERT INTO PERMISOS VALUES ('ana', 'FACTURACION', 'ECH35');
INSERT INTO PERMISOS VALUES ('luis', 'FACTURACION', '');

INSERT INTO VSV VALUES ('01', 'Fct:Razon_Social', 'SERVICIOS TEMPORALES DEL ORIENTE S.A.S.');
INSERT INTO VSV VALUES ('01', 'Fct:Nit', '900.123.456-7');
INSERT INTO VSV VALUES ('01', 'Fct:Direccion', 'Cra 50 No. 21-08 Of. 301');
INSERT INTO VSV VALUES ('01', 'Fct:Ciudad', 'Rionegro - Antioquia - Colombia');
INSERT INTO VSV VALUES ('01', 'Fct:Telefono', '(604) 448 1090');
INSERT INTO VSV VALUES ('01', 'Fct:Fax', '(604) 448 1091');
INSERT INTO VSV VALUES ('01', 'Fct:Web', 'www.sto.com.co');
INSERT INTO VSV VALUES ('01', 'Fct:Prefijo', 'STO');
INSERT INTO VSV VALUES ('01', 'Fct:Res_Tipo', 'DIAN 18764012345678');
INSERT INTO VSV VALUES ('01', 'Fct:Fecha_tipo', '15.01.2026');
INSERT INTO VSV VALUES ('01', 'Fct:Num_Desde', '1000');
INSERT INTO VSV VALUES ('01', 'Fct:Num_Hasta', '9999');
INSERT INTO VSV VALUES ('01', 'Fct:Iva_Reg', 'RESPONSABLE DE IVA');
INSERT INTO VSV VALUES ('01', 'Fct:FactIVA', '10000');
INSERT INTO VSV VALUES ('01', 'Fct:RegTriEsp2', 'Autorretenedor Res. 0547/2019');
INSERT INTO VSV VALUES ('',   'Fct:Empresa', 'SERVICIOS TEMPORALES DEL ORIENTE S.A.S.');
INSERT INTO VSV VALUES ('',   'Fct:Contribuyente', 'GRAN CONTRIBUYENTE RES. 012635 DE DIC. 14/2025');
INSERT INTO VSV VALUES ('',   'Fct:Retenedor', 'AGENTE RETENEDOR DE IVA');
INSERT INTO VSV VALUES ('',   'Fct:Ciudad1', 'Rionegro');
INSERT INTO VSV VALUES ('',   'Fct:Direccion1', 'Cra 50 No. 21-08');
INSERT INTO VSV VALUES ('',   'Fct:Telefono1', 'Tel: (604) 448 1090');
INSERT INTO VSV VALUES ('',   'Fct:Fax1', 'Fax: (604) 448 1091');
INSERT INTO VSV VALUES ('',   'Fct:Ciudad2', 'Medellín');
INSERT INTO VSV VALUES ('',   'Fct:Direccion2', 'Calle 10 No. 43-25');
INSERT INTO VSV VALUES ('',   'Fct:Telefono2', 'Tel: (604) 311 2200');
INSERT INTO VSV VALUES ('',   'Fct:Fax2', 'Fax: (604) 311 2201');
INSERT INTO VSV VALUES ('',   'Fct:Ciudad3', 'Bogotá D.C.');
INSERT INTO VSV VALUES ('',   'Fct:Direccion3', 'Cra 15 No. 88-21 Of. 210');
INSERT INTO VSV VALUES ('',   'Fct:Telefono3', 'Tel: (601) 310 4422');
INSERT INTO VSV VALUES ('',   'Fct:Fax3', 'Fax: (601) 310 4423');
INSERT INTO VSV VALUES ('',   'Fct:Ciudad4', 'Cali');
INSERT INTO VSV VALUES ('',   'Fct:Direccion4', 'Av. 6 No. 15N-21');
INSERT INTO VSV VALUES ('',   'Fct:Telefono4', 'Tel: (602) 473 0918');
INSERT INTO VSV VALUES ('',   'Fct:Fax4', 'Fax: (602) 473 0919');
INSERT INTO VSV VALUES ('',   'Fct:Ciudad5', 'Bucaramanga');
INSERT INTO VSV VALUES ('',   'Fct:Direccion5', 'Calle 33 No. 27-09');
INSERT INTO VSV VALUES ('',   'Fct:Telefono5', 'Tel: (607) 642 7530');
INSERT INTO VSV VALUES ('',   'Fct:Fax5', 'Fax: (607) 642 7531');

INSERT INTO IPF VALUES ('01', 'SERV01', 'Servicio de aseo y cafetería', 'N', 'DB', '', 'IN', '');
INSERT INTO IPF VALUES ('01', 'SERV02', 'Mantenimiento de equipos', 'N', 'DB', '', 'IN', '');
INSERT INTO IPF VALUES ('01', 'TRANS1', 'Transporte', 'C', 'DB', 'O', '', '');
INSERT INTO IPF VALUES ('01', 'IVA19', 'IVA 19%', 'C', 'DB', 'A', '', '');
INSERT INTO IPF VALUES ('01', 'IVA05', 'IVA 5%', 'C', 'DB', 'A', '', '');
INSERT INTO IPF VALUES ('01', 'RTEFTE', 'Retención en la fuente', 'C', 'CR', 'R', '', '');
INSERT INTO IPF VALUES ('01', 'DESC01', 'Descuento comercial', 'N', 'CR', '', '', '');
INSERT INTO IPF VALUES ('01', 'NOM01', 'Nómina personal en misión', 'N', 'DB', '', 'IN', '');
INSERT INTO IPF VALUES ('01', 'NOM02', 'Prestaciones sociales', 'N', 'CR', '', 'IN', '');
INSERT INTO IPF VALUES ('01', 'NOM03', 'Horas extras personal en misión', 'N', 'DB', '', 'IN', '');
INSERT INTO IPF VALUES ('01', 'AIU01', 'Administración (AIU)', 'C', 'CR', 'O', 'IN', '3');
INSERT INTO IPF VALUES ('01', 'IVAC1', 'IVA', 'C', 'CR', 'A', 'NO', '7');
INSERT INTO IPF VALUES ('01', 'RTF01', 'Retención en la fuente', 'C', 'CR', 'R', 'NO', '3');
INSERT INTO IPF VALUES ('01', 'RIVA1', 'Retención de IVA', 'C', 'DB', 'V', 'NO', '');
INSERT INTO IPF VALUES ('01', 'CREE1', 'Retención CREE', 'C', 'DB', 'E', 'NO', '');
INSERT INTO IPF VALUES ('01', 'DED01', 'Anticipo recibido', 'C', 'DB', 'O', 'NO', '1');

INSERT INTO CPTV VALUES ('NOM', 'BASICO', 'Salario básico');
INSERT INTO CPTV VALUES ('NOM', 'EXTRAS', 'Horas extras y recargos');
INSERT INTO CPTV VALUES ('PRES', 'CESANT', 'Cesantías e intereses');
INSERT INTO CVRV VALUES ('Circv:Factor_base', 'NOM', 'BASICO', '100000');
INSERT INTO CVRV VALUES ('Circv:Factor_base', 'NOM', 'EXTRAS', '12500');
INSERT INTO CVRV VALUES ('Circv:Factor_base', 'PRES', 'CESANT', '0');
)sql";

// The invoices of December 2026, due in 30 days. Every ordinary invoice adds
// up on its page: its lines make the SUB-TOTAL, its IVA is 19 % of it, and the
// TOTAL is the SUB-TOTAL plus the IVA less the withholdings printed.
const char* const kInvoicesSql = R"sql(
INSERT INTO CIU VALUES ('05001', 'Medellín');
INSERT INTO CIU VALUES ('05615', 'Rionegro');
INSERT INTO CIU VALUES ('11001', 'Bogotá D.C.');
INSERT INTO CIU VALUES ('76001', 'Cali');

INSERT INTO PRO VALUES ('C001', 'Industrias Andinas de Café S.A.', 'Calle 10 Sur No. 48-12', '(604) 311 5566', '890900123', '4', '05001');
INSERT INTO PRO VALUES ('C002', 'Compañía Eléctrica del Güejar Ltda.', 'Av. Jiménez No. 4-49 Piso 2', '(601) 283 4400', '830045678', '1', '11001');
INSERT INTO PRO VALUES ('C003', 'Logística Ñandú y Cía. S.A.S.', 'Km 3 Vía Aeropuerto', '(604) 537 1020', '901234567', '', '05615');
INSERT INTO PRO VALUES ('C004', 'Panadería La Espiga', 'Cra 1 No. 2-3', '300 123 4567', '71234567', '8', '99999');

INSERT INTO FCT VALUES ('1001', 'C001', '1001', '2026-12-01', '2026-12-31', 'Servicios del mes de noviembre de 2026' || char(13) || char(10) || 'Sede principal Medellín' || char(13) || char(10) || 'Orden de compra 4512');
INSERT INTO FCTI VALUES ('1001', 'SERV01', 1250000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1001', 'SERV02', 480500.75, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1001', 'IVA19', 328795.14, 'DB', '', '', 19);
INSERT INTO FCTI VALUES ('1001', 'RTEFTE', -69220.03, 'CR', '', '', 0);

INSERT INTO FCT VALUES ('1002', 'C002', '1002', '2026-12-02', '2027-01-01', 'Mantenimiento preventivo de subestaciones, diciembre de 2026');
INSERT INTO FCTI VALUES ('1002', 'SERV02', 2300000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1002', 'IVA19', 437000, 'DB', '', '', 19);

INSERT INTO FCT VALUES ('1003', 'C003', '1003', '2026-12-03', '2027-01-02', 'Servicio de aseo, bodega del aeropuerto');
INSERT INTO FCT VALUES ('1003', 'C003', '1008', '2026-12-03', '2027-01-02', 'Servicio de aseo, bodega del aeropuerto' || char(13) || char(10) || 'Segunda hoja de la misma orden');
INSERT INTO FCTI VALUES ('1003', 'SERV01', 99999.5, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1003', 'IVA19', 18999.91, 'DB', '', '', 19);

INSERT INTO FCT VALUES ('1004', 'C004', '1004', '2026-12-04', '2027-01-03', 'Servicio de aseo del local' || char(13) || char(10) || 'Cliente sin ciudad registrada');
INSERT INTO FCTI VALUES ('1004', 'SERV01', 350000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1004', 'IVA19', 66500, 'DB', '', '', 19);

INSERT INTO FCT VALUES ('1005', 'X999', '1005', '2026-12-05', '2027-01-04', 'Tercero inexistente');
INSERT INTO FCTI VALUES ('1005', 'SERV01', 1000, 'DB', '', '', 0);

INSERT INTO FCT VALUES ('1006', 'C001', '1006', '2026-12-06', '2027-01-05', 'Mantenimiento de tostadoras, planta de Itagüí');
INSERT INTO FCTI VALUES ('1006', 'SERV02', 1100000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1006', 'IVA19', 209000, 'DB', '', '', 19);
INSERT INTO FCTI VALUES ('1006', 'RTEFTE', -44000, 'CR', '', '', 0);

INSERT INTO FCT VALUES ('1007', 'C002', '1007', '2026-12-07', '2027-01-06', 'Mantenimiento mensual por equipo, diciembre de 2026' || char(13) || char(10) || '21 líneas: el formato imprime 18' || char(13) || char(10) || 'El total incluye las tres que no caben' || char(13) || char(10) || 'Cuarta línea del texto: no se imprime');
INSERT INTO FCTI VALUES ('1007', 'SERV01', 10000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV02', 20000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV01', 30000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV02', 40000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV01', 50000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV02', 60000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV01', 70000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV02', 80000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV01', 90000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV02', 100000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV01', 110000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV02', 120000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV01', 130000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV02', 140000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV01', 150000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV02', 160000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV01', 170000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV02', 180000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV01', 190000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV02', 200000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'SERV01', 210000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1007', 'IVA19', 438900, 'DB', '', '', 19);

INSERT INTO FCT VALUES ('2001', 'C001', '2001', '2026-12-10', '2027-01-09', 'Personal en misión, planta de Medellín' || char(13) || char(10) || 'Periodo del 1 al 30 de noviembre de 2026');
INSERT INTO FCTI VALUES ('2001', 'NOM01', 5000000, 'CR', 'NOM', 'BASICO', 0);
INSERT INTO FCTI VALUES ('2001', 'NOM03', 750000, 'CR', 'NOM', 'EXTRAS', 0);
INSERT INTO FCTI VALUES ('2001', 'NOM02', 1200000, 'CR', 'PRES', 'CESANT', 0);
INSERT INTO FCTI VALUES ('2001', 'IVAC1', 1320500, 'CR', '', '', 19);
INSERT INTO FCTI VALUES ('2001', 'RTF01', 69500, 'CR', '', '', 0);
INSERT INTO FCTI VALUES ('2001', 'RIVA1', 198075, 'DB', '', '', 0);

INSERT INTO FCT VALUES ('2002', 'C002', '2002', '2026-12-11', '2027-01-10', 'Personal temporal, diciembre de 2026' || char(13) || char(10) || 'Descontadas las novedades de nómina del mes');
INSERT INTO FCTI VALUES ('2002', 'NOM01', 3200000, 'CR', 'NOM', 'BASICO', 0);
INSERT INTO FCTI VALUES ('2002', 'NOM01', 200000, 'DB', 'NOM', 'BASICO', 0);
INSERT INTO FCTI VALUES ('2002', 'IVAC1', 570000, 'CR', '', '', 19);

INSERT INTO FCT VALUES ('2003', 'C003', '2003', '2026-12-12', '2027-01-11', 'Apoyo logístico en temporada alta');
INSERT INTO FCTI VALUES ('2003', 'NOM03', 1800000, 'CR', 'NOM', 'EXTRAS', 0);
INSERT INTO FCTI VALUES ('2003', 'IVAC1', 342000, 'CR', '', '', 19);
INSERT INTO FCTI VALUES ('2003', 'RTF01', 18000, 'CR', '', '', 0);

INSERT INTO FCT VALUES ('O''BRIEN-1', 'C001', '1009', '2026-12-13', '2027-01-12', 'Servicio de aseo, oficina de compras' || char(13) || char(10) || 'Consecutivo con comilla: O''BRIEN-1');
INSERT INTO FCTI VALUES ('O''BRIEN-1', 'SERV01', 150000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('O''BRIEN-1', 'IVA19', 28500, 'DB', '', '', 19);

INSERT INTO FCT VALUES ('2005', 'C004', '2005', '2026-12-14', '2027-01-13', 'Personal de apoyo en panadería' || char(13) || char(10) || 'Cliente sin ciudad registrada');
INSERT INTO FCTI VALUES ('2005', 'NOM01', 900000, 'CR', 'NOM', 'BASICO', 0);
INSERT INTO FCTI VALUES ('2005', 'IVAC1', 171000, 'CR', '', '', 19);
)sql";

}  // namespace

// With dir "/tmp/d", stem "demo" and which "seal" this gives "/tmp/d/demo-seal.png". The slash is
// put in every time, so an empty dir would name a file in the root directory; the current
// directory has to be given as ".".
std::string demo_logo_path(const DemoLogos& logos, const std::string& which) {
  return logos.dir + "/" + logos.stem + "-" + which + ".png";
}

// The short form keeps the defaults of DemoLogos: the stem is "demo", no file may be replaced, and
// the list of written files is not asked for. A different picture under either name thus makes it
// fail.
Status load_demo_company(Database& db, const std::string& dir) {
  DemoLogos logos;
  logos.dir = dir;
  return load_demo_company(db, logos);
}

// No transaction is opened here and no earlier rows are deleted. The logo files also stay when a
// later statement fails, so undoing a half-finished load is up to the caller, with the help of
// logos.written.
Status load_demo_company(Database& db, const DemoLogos& logos) {
  std::string logo, logo1;
  Status s = write_logos(logos, &logo, &logo1);
  if (s.ok()) s = db.ExecuteScript(kCompanySql);
  // The path is bound as a parameter and not pasted into the text, so a quote in a folder name
  // does no harm. The company and the two names must stay the same as in the query of
  // demo_logos_named, or the logos of an existing demo would not be found again.
  if (s.ok()) s = db.Execute("INSERT INTO VSV VALUES ('01', 'Rpt:logo', ?)", {logo});
  if (s.ok()) s = db.Execute("INSERT INTO VSV VALUES ('01', 'Rpt:logo1', ?)", {logo1});
  return s;
}

// The demo invoices: 1001-1007 and O'BRIEN-1 for the standard rules,
// 2001-2005 for the concept-variable rules (GLO:TP_APLICACION "1"). The odd
// cases on purpose: 1003 has two header rows (two pages), 1004 and 2005 a
// customer whose city is not registered, 1005 a customer that does not exist
// (no page), 1007 21 item lines (18 print) and four free-text lines (three
// print), O'BRIEN-1 a quote in its consecutive.
std::vector<std::string> demo_logos_named(Database& db) {
  // Stays empty when the database names no logo; used as DemoLogos::replaceable it then permits no
  // replacement.
  std::vector<std::string> named;
  // The rows come in no fixed order, so the first result need not be Rpt:logo. That is enough for
  // a list that is only searched.
  auto c = db.Query("SELECT VALOR FROM VSV WHERE CIA = '01' AND NOMBRE IN ('Rpt:logo', 'Rpt:logo1')");
  while (c->Next()) named.push_back(c->Text(0));
  return named;
}

Status load_demo_data(Database& db, const DemoLogos& logos) {
  Status s = load_demo_company(db, logos);
  // The invoices are loaded only on top of a complete company, as their item rows use the concepts
  // its script inserts into IPF.
  if (!s.ok()) return s;
  // A copy, since the text may be changed below. Whoever edits the amounts must keep the sums
  // right by hand, as nothing here computes them: invoice 1001 has lines of 1250000 and 480500.75,
  // which make 1730500.75, and 19 % of that is 328795.1425, stored as 328795.14.
  std::string sql = kInvoicesSql;
  // The scripts write line breaks inside a text as char(13) || char(10). Each search starts again
  // at the beginning and still ends, because "chr(" does not contain "char(". The replacement does
  // not look at quotes, so an invoice text holding "char(" would be changed as well. The company
  // script does not pass through here and must do without the function.
  if (db.Kind() == "postgresql") {
    // PostgreSQL writes the character function chr().
    for (size_t p; (p = sql.find("char(")) != std::string::npos;) sql.replace(p, 5, "chr(");
  }
  return db.ExecuteScript(sql);
}

}  // namespace ech35::app

namespace ech35::app {

// The table is created only when missing and then emptied, so marking a database again replaces
// its version: after "1.2" and then "1.3" only the row "1.3" is left.
Status mark_demo_database(Database& db, const std::string& version) {
  Status s = db.ExecuteScript("CREATE TABLE IF NOT EXISTS ECH35_DEMO (VERSION TEXT NOT NULL); DELETE FROM ECH35_DEMO");
  if (s.ok()) s = db.Execute("INSERT INTO ECH35_DEMO (VERSION) VALUES (?)", {version});
  return s;
}

std::optional<std::string> demo_database_version(Database& db) {
  auto c = db.Query("SELECT VERSION FROM ECH35_DEMO");
  // No row means no known version. One row is enough to read, since mark_demo_database leaves no
  // more than one.
  if (!c->Next()) return std::nullopt;
  return c->Text(0);
}

// Turns each version into a list of numbers and compares the lists from the left. "1.2" gives {1,
// 2} and "1.10" gives {1, 10}, and 2 < 10 puts 1.2 first, where a comparison of the texts would
// put "1.10" first. Equal versions are not before each other, so the answer is false both ways.
bool version_before(const std::string& a, const std::string& b) {
  auto parts = [](const std::string& v) {
    std::vector<long> n;
    size_t i = 0;
    // The bound is inclusive so that the part after the last dot is read even when it is empty.
    // The last part has dot equal to v.size(), which sets i one past it and ends the loop.
    while (i <= v.size()) {
      // Where no further dot is found, find returns npos, and the minimum turns that into the end
      // of the text.
      const size_t dot = std::min(v.find('.', i), v.size());
      long x = 0;
      // Reading stops at the first character that is not a digit, and the rest of the part is
      // ignored: "2-rc1" counts as 2, so "1.2-rc1" and "1.2" compare as equal. A part without a
      // leading digit counts as 0. The digits of one part must fit a long.
      for (size_t k = i; k < dot && v[k] >= '0' && v[k] <= '9'; ++k) x = x * 10 + (v[k] - '0');
      n.push_back(x);
      i = dot + 1;
    }
    while (!n.empty() && n.back() == 0) n.pop_back();
    // The zeros at the end are gone by now, so "1.2.0" and "1.2" both give {1, 2} and neither is
    // before the other. With them kept, the shorter list would come first. Zeros in the middle
    // stay: "1.0.3" gives {1, 0, 3}.
    return n;
  };
  return parts(a) < parts(b);
}

}  // namespace ech35::app
