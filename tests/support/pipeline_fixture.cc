/*
 * Runs the invoice pipeline over a real database while recording what it does. The constructor
 * wires the host to the recording services, the row helpers fill the tables, and start() or
 * select() builds the Run. When a report prints, its callback copies the run's values into pages,
 * so a test can compare pages after the run has moved on. Calls from the data module, windows and
 * reports share one log.
 */
#include "support/pipeline_fixture.h"

#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "host/globals.h"
#include "preview/preview.h"
#include "support/test_db.h"

namespace ech35::testing {

PipelineHost::PipelineHost(const std::string& backend) {
  reset_process_globals();
  GLO.CIAUSR = "01";
  db = make_test_db(backend);
  inner = make_sql_data_module(*db, h.records);
  // The host gets the recording wrapper, not inner, so table calls made through h.data reach the
  // log. The host holds plain pointers; the fixture owns the objects.
  data = std::make_unique<RecordingDataModule>(*inner, log);
  h.data = data.get();
  h.utility = &utility;
  h.windows = &windows;
  // Both callbacks capture this, so the fixture must stay at its address, and the print callback
  // dereferences run, so start() has to come before any printing.
  h.make_report = [this](const ReportDefinition& d) {
    auto r = std::make_unique<RecordingReport>(d, report, log);
    r->on_print = [this](const RecordingReport& printed) { pages.push_back(snapshot(*run, printed.images())); };
    return r;
  };
  h.make_preview = [] { return make_preview(PreviewOptions{}); };
}

PipelineHost::~PipelineHost() {
  // The run goes first, while the globals it was working with still hold their values; member
  // destruction would come only after the reset.
  run.reset();
  reset_process_globals();
}

Run& PipelineHost::start() {
  // A second call destroys the earlier run, so references returned before are no longer valid. The
  // log is cleared below, but pages keeps its earlier snapshots.
  run = std::make_unique<Run>(h);
  for (Table t : {Table::FCT, Table::FCTI, Table::IPF, Table::CPTV}) data->RelateOpen(t, 0);
  data->UseFile(Table::PRO, 2);
  data->UseFile(Table::CIU, 2);
  run->FACTOR_IVA = 0.1;
  log.clear();
  return *run;
}

Run& PipelineHost::select(const std::vector<std::string>& consecutives) {
  // The queue is a process global and is not emptied here: selecting "1" and later "2" on one
  // fixture adds both. It is filled before start() so that SelectInvoices finds it ready.
  for (const auto& c : consecutives) GLO.QGCIG.Add(from_utf8(c));
  Run& r = start();
  r.SelectInvoices();
  return r;
}

void PipelineHost::insert(const std::string& sql, const std::vector<Param>& params) {
  Status s = db->Execute(sql, params);
  // A failed assertion leaves only this method; the calling helper and the test go on, with the
  // test marked as failed.
  ASSERT_TRUE(s.ok()) << s.message();
}

void PipelineHost::header(const std::string& cnsfct, const std::string& tercero, const std::string& n_factura,
                          const std::string& des_concepto) {
  // Both dates are fixed, 30 days apart, so tests that need others must use insert().
  insert("INSERT INTO FCT (CNSFCT, TERCERO, N_FACTURA, F_FACTURA, F_VENCE, DES_CONCEPTO) "
         "VALUES (?, ?, ?, '2024-03-01', '2024-03-31', ?)",
         {cnsfct, tercero, n_factura, des_concepto});
}

void PipelineHost::item(const std::string& cnsfct, const std::string& cod_ipf, double valor,
                        const std::string& naturaleza, const std::string& concepto, const std::string& clave,
                        double tasa) {
  // Parameters bind by position, so the list must keep the column order.
  insert("INSERT INTO FCTI (CNSFCT, COD_IPF, VALOR, NATURALEZA, CONCEPTO, CLAVE_CPTV, TASA) "
         "VALUES (?, ?, ?, ?, ?, ?, ?)",
         {cnsfct, cod_ipf, valor, naturaleza, concepto, clave, tasa});
}

void PipelineHost::customer(const std::string& tercero, const std::string& razonsocial, const std::string& nit,
                            const std::string& digito, const std::string& ciudad) {
  insert("INSERT INTO PRO (TERCERO, RAZONSOCIAL, DIRECCION, TELEFONOS, NIT, DIGITO, CIUDAD) "
         "VALUES (?, ?, 'Calle 1', '555', ?, ?, ?)",
         {tercero, razonsocial, nit, digito, ciudad});
}

void PipelineHost::city(const std::string& codigo, const std::string& nombre) {
  insert("INSERT INTO CIU (CODIGO, NOMBRE) VALUES (?, ?)", {codigo, nombre});
}

void PipelineHost::ipf(const std::string& cod_ipf, const std::string& des_ipf, const std::string& tipo,
                       const std::string& naturaleza, const std::string& clase, const std::string& grupo,
                       const std::string& subgrupo) {
  // The company is fixed at '01' to match the GLO.CIAUSR set by the constructor; change them
  // together.
  insert("INSERT INTO IPF (CIA, COD_IPF, DES_IPF, TIPO, NATURALEZA, CLASE, GRUPO, SUBGRUPO) "
         "VALUES ('01', ?, ?, ?, ?, ?, ?, ?)",
         {cod_ipf, des_ipf, tipo, naturaleza, clase, grupo, subgrupo});
}

void PipelineHost::cptv(const std::string& concepto, const std::string& clave, const std::string& descripcion) {
  insert("INSERT INTO CPTV (CONCEPTO, CLAVE, DESCRIPCION) VALUES (?, ?, ?)",
         {concepto, clave, descripcion});
}

PageSnapshot snapshot(const Run& r, const std::map<std::string, std::string>& images) {
  PageSnapshot p;
  const Records& rec = r.rec;
  p.cnsfct = rec.FCT.CNSFCT.str();
  p.n_factura = rec.FCT.N_FACTURA.str();
  p.tercero = rec.PRO.TERCERO.str();
  p.razonsocial = rec.PRO.RAZONSOCIAL.str();
  p.ciudad = rec.CIU.NOMBRE.str();
  // The characters are copied out of the view, which would otherwise follow the run's storage as
  // later pages overwrite it.
  p.idtercero = std::string(r.LOC.IDTERCERO.view());
  p.tasa = std::string(r.LOC.TASA.view());
  p.mensaje1 = std::string(r.MENSAJE1.view());
  p.monto = std::string(r.MONTO.view());
  p.tipo_copia = std::string(r.LOC.TIPO_COPIA.view());
  p.valor = r.LOC.VALOR;
  p.aiu = r.LOC.AIU;
  p.subtotal = r.LOC.SUBTOTAL;
  p.subtotal1 = r.LOC.SUBTOTAL1;
  p.subtotal2 = r.LOC.SUBTOTAL2;
  p.iva = r.LOC.IVA;
  p.iva2 = r.LOC.IVA2;
  p.retefuente = r.LOC.VLR_RETEFUENTE;
  p.reteiva = r.LOC.RETEIVA;
  p.retecree = r.LOC.RETECREE;
  p.deducir = r.VLR_DEDUCIR;
  p.total = r.LOC.TOTAL;
  // 20 here and 10 below are the array sizes in PageSnapshot; operator[] does not check bounds, so
  // they must change together.
  for (size_t i = 0; i < 20; ++i) {
    p.des_ipf[i] = r.LOC.DES_IPF[i].str();
    p.valor_ipf[i] = r.LOC.VALOR_IPF[i];
  }
  p.nlinea = r.NLINEA;
  for (size_t i = 0; i < 10; ++i) p.concepto[i] = std::string(r.LOC.CONCEPTO[i].view());
  p.images = images;
  return p;
}

}  // namespace ech35::testing
