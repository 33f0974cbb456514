#include "app/demo_data.h"

#include <cairo.h>

#include "platform/file_system.h"

#include <cmath>
#include <vector>

namespace ech35::app {
namespace {

// A picture into path as PNG, through an AtomicFile: whole, or the file as it
// was.
Status write_png(cairo_surface_t* s, const std::string& path) {
  AtomicFile out(default_file_system(), path);
  if (Status st = out.Open(); !st.ok()) return st;
  auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    const bool ok = static_cast<AtomicFile*>(closure)->Append({reinterpret_cast<const char*>(data), length}).ok();
    return ok ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  };
  const cairo_status_t cs = cairo_surface_write_to_png_stream(s, write, &out);
  if (!out.status().ok()) return out.status();
  if (cs != CAIRO_STATUS_SUCCESS) return Status::Error(path + ": " + cairo_status_to_string(cs));
  return out.Commit();
}

// Two simple logos drawn with cairo: a wide company mark and a square seal.
Status write_logos(const std::string& dir, std::string* logo, std::string* logo1) {
  *logo = dir + "/demo-logo.png";
  *logo1 = dir + "/demo-seal.png";
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 480, 200);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.05, 0.30, 0.55);
    cairo_rectangle(cr, 10, 10, 460, 180);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 64);
    cairo_move_to(cr, 40, 125);
    cairo_show_text(cr, "STO S.A.S.");
    cairo_destroy(cr);
    const Status st = write_png(s, *logo);
    cairo_surface_destroy(s);
    if (!st.ok()) return Status::Error("cannot write the logo: " + st.message(), st.code());
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 220);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.75, 0.10, 0.10);
  cairo_arc(cr, 100, 110, 90, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_arc(cr, 100, 110, 60, 0, 2 * M_PI);
  cairo_set_line_width(cr, 10);
  cairo_stroke(cr);
  cairo_destroy(cr);
  const Status st = write_png(s, *logo1);
  cairo_surface_destroy(s);
  return st.ok() ? st : Status::Error("cannot write the logo: " + st.message(), st.code());
}

const char* const kCompanySql = R"sql(
INSERT INTO PERMISOS VALUES ('ana', 'FACTURACION', 'ECH35');
INSERT INTO PERMISOS VALUES ('luis', 'FACTURACION', '');

INSERT INTO VSV VALUES ('01', 'Fct:Razon_Social', 'SERVICIOS TEMPORALES DEL ORIENTE S.A.S.');
INSERT INTO VSV VALUES ('01', 'Fct:Nit', '900.123.456-7');
INSERT INTO VSV VALUES ('01', 'Fct:Direccion', 'Cra 50 No. 21 - 08 Of. 301');
INSERT INTO VSV VALUES ('01', 'Fct:Prefijo', 'STO');
INSERT INTO VSV VALUES ('01', 'Fct:Num_Desde', '00001');
INSERT INTO VSV VALUES ('01', 'Fct:Num_Hasta', '05000');
INSERT INTO VSV VALUES ('01', 'Fct:FactIVA', '1900');
INSERT INTO VSV VALUES ('01', 'Fct:Web', 'www.sto.com.co');
INSERT INTO VSV VALUES ('',   'Fct:Empresa', 'SERVICIOS TEMPORALES DEL ORIENTE S.A.S.');
INSERT INTO VSV VALUES ('',   'Fct:RegTriEsp1', 'Autorretenedores Res. 0547 de 2019');

INSERT INTO IPF VALUES ('01', 'SERV01', 'Servicio de aseo y cafetería', 'N', 'DB', '', 'IN', '');
INSERT INTO IPF VALUES ('01', 'SERV02', 'Mantenimiento de equipos', 'N', 'DB', '', 'IN', '');
INSERT INTO IPF VALUES ('01', 'TRANS1', 'Transporte', 'C', 'DB', 'O', '', '');
INSERT INTO IPF VALUES ('01', 'IVA19', 'IVA 19%', 'C', 'DB', 'A', '', '');
INSERT INTO IPF VALUES ('01', 'IVA05', 'IVA 5%', 'C', 'DB', 'A', '', '');
INSERT INTO IPF VALUES ('01', 'RTEFTE', 'Retención en la fuente', 'C', 'CR', 'R', '', '');
INSERT INTO IPF VALUES ('01', 'DESC01', 'Descuento comercial', 'N', 'CR', '', '', '');
INSERT INTO IPF VALUES ('01', 'NOM01', 'Nómina personal en misión', 'N', 'DB', '', 'IN', '');
INSERT INTO IPF VALUES ('01', 'NOM02', 'Prestaciones sociales', 'N', 'CR', '', 'IN', '');
INSERT INTO IPF VALUES ('01', 'AIU01', 'Administración (AIU)', 'C', 'CR', 'O', 'IN', '3');
INSERT INTO IPF VALUES ('01', 'IVAC1', 'IVA sobre AIU', 'C', 'CR', 'A', 'NO', '7');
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

const char* const kInvoicesSql = R"sql(
INSERT INTO CIU VALUES ('05001', 'Medellín');
INSERT INTO CIU VALUES ('05615', 'Rionegro');
INSERT INTO CIU VALUES ('11001', 'Bogotá D.C.');
INSERT INTO CIU VALUES ('76001', 'Cali');

INSERT INTO PRO VALUES ('C001', 'Industrias Andinas de Café S.A.', 'Calle 10 Sur No. 48-12', '(604) 3115566', '890900123', '4', '05001');
INSERT INTO PRO VALUES ('C002', 'Compañía Eléctrica del Güejar Ltda.', 'Av. Jiménez No. 4-49 Piso 2', '(601) 2834400', '830045678', '1', '11001');
INSERT INTO PRO VALUES ('C003', 'Logística Ñandú y Cía. S.A.S.', 'Km 3 Vía Aeropuerto', '(604) 5371020', '901234567', '', '05615');
INSERT INTO PRO VALUES ('C004', 'Panadería La Espiga', 'Cra 1 No. 2-3', '3001234567', '71234567', '8', '99999');


INSERT INTO FCT VALUES ('1001', 'C001', 'FV-1001', '2026-12-01', '2026-12-31', 'Servicios del mes de noviembre' || char(13) || char(10) || 'Sede principal Medellín' || char(13) || char(10) || 'Orden de compra 4512');
INSERT INTO FCTI VALUES ('1001', 'SERV01', 1250000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1001', 'SERV02', 480500.75, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1001', 'TRANS1', 85000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1001', 'IVA19', 345000, 'DB', '', '', 19);
INSERT INTO FCTI VALUES ('1001', 'RTEFTE', -69200, 'CR', '', '', 0);

INSERT INTO FCT VALUES ('1002', 'C002', 'FV-1002', '2026-12-02', '2027-01-01', 'Mantenimiento preventivo');
INSERT INTO FCTI VALUES ('1002', 'SERV02', 2300000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1002', 'IVA19', 437000, 'DB', '', '', 19);
INSERT INTO FCTI VALUES ('1002', 'IVA05', 15000, 'DB', '', '', 5);
INSERT INTO FCTI VALUES ('1002', 'DESC01', 100000, 'CR', '', '', 0);

INSERT INTO FCT VALUES ('1003', 'C003', 'FV-1003', '2026-12-03', '2027-01-02', 'Primer corte');
INSERT INTO FCT VALUES ('1003', 'C003', 'FV-1003B', '2026-12-03', '2027-01-02', 'Segundo corte');
INSERT INTO FCTI VALUES ('1003', 'SERV01', 99999.5, 'DB', '', '', 0);

INSERT INTO FCT VALUES ('1004', 'C004', 'FV-1004', '2026-12-04', '2027-01-03', 'Cliente sin ciudad registrada');
INSERT INTO FCTI VALUES ('1004', 'SERV01', 350000, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('1004', 'IVA19', 66500, 'DB', '', '', 19);

INSERT INTO FCT VALUES ('1005', 'X999', 'FV-1005', '2026-12-05', '2027-01-04', 'Tercero inexistente');
INSERT INTO FCTI VALUES ('1005', 'SERV01', 1000, 'DB', '', '', 0);

INSERT INTO FCT VALUES ('1006', 'C001', 'FV-1006', '2026-12-06', '2027-01-05', '');

INSERT INTO FCT VALUES ('1007', 'C002', 'FV-1007', '2026-12-07', '2027-01-06', 'Linea 1' || char(13) || char(10) || 'Linea 2' || char(13) || char(10) || 'Linea 3' || char(13) || char(10) || 'Linea 4 (no se imprime)');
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

INSERT INTO FCT VALUES ('2001', 'C001', 'FV-2001', '2026-12-10', '2027-01-09', 'Personal en misión' || char(13) || char(10) || 'Periodo 1 al 30 de noviembre');
INSERT INTO FCTI VALUES ('2001', 'NOM01', 5000000, 'CR', 'NOM', 'BASICO', 0);
INSERT INTO FCTI VALUES ('2001', 'NOM01', 750000.4, 'CR', 'NOM', 'EXTRAS', 0);
INSERT INTO FCTI VALUES ('2001', 'NOM02', 1200000, 'CR', 'PRES', 'CESANT', 0);
INSERT INTO FCTI VALUES ('2001', 'AIU01', 600000, 'CR', '', '', 0);
INSERT INTO FCTI VALUES ('2001', 'IVAC1', 114000, 'CR', '', '', 19);
INSERT INTO FCTI VALUES ('2001', 'RTF01', 60000, 'CR', '', '', 0);
INSERT INTO FCTI VALUES ('2001', 'RIVA1', 17100, 'DB', '', '', 0);
INSERT INTO FCTI VALUES ('2001', 'CREE1', 24000, 'DB', '', '', 0);

INSERT INTO FCT VALUES ('2002', 'C002', 'FV-2002', '2026-12-11', '2027-01-10', 'Personal temporal');
INSERT INTO FCTI VALUES ('2002', 'NOM01', 3200000, 'CR', 'NOM', 'BASICO', 0);
INSERT INTO FCTI VALUES ('2002', 'NOM01', 200000, 'DB', 'NOM', 'BASICO', 0);
INSERT INTO FCTI VALUES ('2002', 'AIU01', 320000, 'CR', '', '', 0);
INSERT INTO FCTI VALUES ('2002', 'IVAC1', 60800, 'CR', '', '', 19);
INSERT INTO FCTI VALUES ('2002', 'DED01', 500000, 'DB', '', '', 0);

INSERT INTO FCT VALUES ('2003', 'C003', 'FV-2003', '2026-12-12', '2027-01-11', 'Apoyo logístico');
INSERT INTO FCTI VALUES ('2003', 'NOM01', 1800000, 'CR', 'NOM', 'EXTRAS', 0);
INSERT INTO FCTI VALUES ('2003', 'RTF01', 18000, 'CR', '', '', 0);

INSERT INTO FCT VALUES ('O''BRIEN-1', 'C001', 'FV-2004', '2026-12-13', '2027-01-12', 'Consecutivo con comilla');
INSERT INTO FCTI VALUES ('O''BRIEN-1', 'SERV01', 150000, 'DB', '', '', 0);

INSERT INTO FCT VALUES ('2005', 'C004', 'FV-2005', '2026-12-14', '2027-01-13', 'Sin ciudad');
INSERT INTO FCTI VALUES ('2005', 'NOM01', 900000, 'CR', 'NOM', 'BASICO', 0);
)sql";

}  // namespace

Status load_demo_company(Database& db, const std::string& dir) {
  std::string logo, logo1;
  Status s = write_logos(dir, &logo, &logo1);
  if (s.ok()) s = db.execute_script(kCompanySql);
  if (s.ok()) s = db.execute("INSERT INTO VSV VALUES ('01', 'Rpt:logo', ?)", {logo});
  if (s.ok()) s = db.execute("INSERT INTO VSV VALUES ('01', 'Rpt:logo1', ?)", {logo1});
  return s;
}

// The demo invoices: 1001-1007 for the standard rules (1007 has 21 item
// lines, of which 18 print, and four free-text lines, of which three print),
// 2001-2005 for the concept-variable rules (GLO:TP_APLICACION "1"), and
// O'BRIEN-1.
Status load_demo_data(Database& db, const std::string& dir) {
  Status s = load_demo_company(db, dir);
  if (!s.ok()) return s;
  std::string sql = kInvoicesSql;
  if (db.kind() == "postgresql") {
    // PostgreSQL writes the character function chr().
    for (size_t p; (p = sql.find("char(")) != std::string::npos;) sql.replace(p, 5, "chr(");
  }
  return db.execute_script(sql);
}

}  // namespace ech35::app
