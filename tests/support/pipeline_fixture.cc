#include "support/pipeline_fixture.h"

#include <gtest/gtest.h>

#include "host/cp1252.h"
#include "host/decimal.h"
#include "host/globals.h"
#include "platform/preview.h"
#include "support/test_db.h"

namespace ech35::testing {

std::string FakeUtility::LEERVSV(std::string_view name, uint8_t flag, OptText, OptText, OptText deflt, OptText,
                                 OptText) {
  calls.push_back("LEERVSV(" + std::string(name) + "," + std::to_string(flag) + ")");
  if (auto it = params.find(std::string(name)); it != params.end()) return it->second;
  return deflt ? std::string(*deflt) : std::string();
}

std::string FakeUtility::FNSQLFMT(std::string_view text) {
  calls.push_back("FNSQLFMT(" + std::string(text) + ")");
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string FakeUtility::MONTOESC(double amount, OptText opt) {
  calls.push_back("MONTOESC(" + decimal_plain(amount) + (opt ? ",text" : "") + ")");
  return "WORDS(" + decimal_plain(amount) + ")   ";
}

std::string FakeUtility::VARCPTVGEN(std::string_view variable, std::string_view concepto, std::string_view clave,
                                    uint8_t flag) {
  calls.push_back("VARCPTVGEN(" + std::string(variable) + "," + std::string(concepto) + "," + std::string(clave) +
                  "," + std::to_string(flag) + ")");
  auto it = variables.find({std::string(rtrim(concepto)), std::string(rtrim(clave))});
  return it == variables.end() ? std::string() : it->second;
}

namespace {

class PipelineWindow final : public Window {
 public:
  explicit PipelineWindow(EventLog& log) : log_(log) {}
  void Open() override {}
  void SetTitle(std::string_view) override {}
  void SetText(std::string_view control, std::string_view text) override {
    log_.push_back("text " + std::string(control) + "=" + std::string(text));
  }
  void SetValue(std::string_view, int) override {}
  void ProcessEvents() override { log_.push_back("events"); }

 private:
  EventLog& log_;
};

class SnapshotReport final : public Report {
 public:
  explicit SnapshotReport(PipelineHost& host) : host_(host) {}
  void Open() override {}
  void PrintDetail() override {
    host_.log.push_back("print");
    host_.pages.push_back(snapshot(*host_.run, images_));
  }
  void SetImage(std::string_view control, std::string_view file) override {
    images_[std::string(control)] = std::string(file);
  }
  int ControlCount() const override { return 0; }
  void SetControlFont(int, std::string_view, int, int, int) override {}
  void SetLandscape(bool) override {}
  void DeliverTo(PreviewQueue*) override {}
  void EndPage() override {}
  void PrintOnClose(PrintJob*) override {}
  void Close() override {}
  const std::vector<PageFields>& Pages() const override { return none_; }

 private:
  PipelineHost& host_;
  std::map<std::string, std::string> images_;
  std::vector<PageFields> none_;
};

}  // namespace

std::unique_ptr<Window> PipelineWindowSystem::CreateWindow(const WindowDef&) {
  return std::make_unique<PipelineWindow>(log_);
}

void PipelineWindowSystem::Message(std::string_view text, std::string_view caption, MessageIcon icon) {
  log_.push_back("message " + std::string(text));
  messages.push_back({std::string(text), std::string(caption), icon});
}

void LoggingDataModule::SetSQL(Table t, std::string_view sql) {
  log_.push_back("sql " + std::string(table_name(t)) + " " + std::string(sql));
  inner_->SetSQL(t, sql);
}

PipelineHost::PipelineHost(const std::string& backend) {
  reset_process_globals();
  GLO.CIAUSR = "01";
  db = make_test_db(backend);
  windows = std::make_unique<PipelineWindowSystem>(log);
  data = std::make_unique<LoggingDataModule>(make_sql_data_module(*db, h.records), log);
  h.data = data.get();
  h.utility = &utility;
  h.windows = windows.get();
  h.make_report = [this](const ReportDefinition&) { return std::make_unique<SnapshotReport>(*this); };
  h.make_preview = [] { return make_preview(PreviewOptions{}); };
}

PipelineHost::~PipelineHost() {
  run.reset();
  reset_process_globals();
}

Run& PipelineHost::start() {
  run = std::make_unique<Run>(h);
  for (Table t : {Table::FCT, Table::FCTI, Table::IPF, Table::CPTV}) data->RelateOpen(t, 0);
  data->UseFile(Table::PRO, 2);
  data->UseFile(Table::CIU, 2);
  run->FACTOR_IVA = 0.1;
  return *run;
}

Run& PipelineHost::select(const std::vector<std::string>& consecutives) {
  for (const auto& c : consecutives) GLO.QGCIG.Add(from_utf8(c));
  Run& r = start();
  r.SeleccionFacturas();
  return r;
}

void PipelineHost::header(const std::string& cnsfct, const std::string& tercero, const std::string& n_factura,
                          const std::string& des_concepto) {
  Status s = db->execute("INSERT INTO FCT (CNSFCT, TERCERO, N_FACTURA, F_FACTURA, F_VENCE, DES_CONCEPTO) "
                         "VALUES (?, ?, ?, '2024-03-01', '2024-03-31', ?)",
                         {cnsfct, tercero, n_factura, des_concepto});
  ASSERT_TRUE(s.ok()) << s.message();
}

void PipelineHost::item(const std::string& cnsfct, const std::string& cod_ipf, double valor,
                        const std::string& naturaleza, const std::string& concepto, const std::string& clave,
                        double tasa) {
  Status s = db->execute("INSERT INTO FCTI (CNSFCT, COD_IPF, VALOR, NATURALEZA, CONCEPTO, CLAVE_CPTV, TASA) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?)",
                         {cnsfct, cod_ipf, valor, naturaleza, concepto, clave, tasa});
  ASSERT_TRUE(s.ok()) << s.message();
}

void PipelineHost::customer(const std::string& tercero, const std::string& razonsocial, const std::string& nit,
                            const std::string& digito, const std::string& ciudad) {
  Status s = db->execute("INSERT INTO PRO (TERCERO, RAZONSOCIAL, DIRECCION, TELEFONOS, NIT, DIGITO, CIUDAD) "
                         "VALUES (?, ?, 'Calle 1', '555', ?, ?, ?)",
                         {tercero, razonsocial, nit, digito, ciudad});
  ASSERT_TRUE(s.ok()) << s.message();
}

void PipelineHost::city(const std::string& codigo, const std::string& nombre) {
  Status s = db->execute("INSERT INTO CIU (CODIGO, NOMBRE) VALUES (?, ?)", {codigo, nombre});
  ASSERT_TRUE(s.ok()) << s.message();
}

void PipelineHost::ipf(const std::string& cod_ipf, const std::string& des_ipf, const std::string& tipo,
                           const std::string& naturaleza, const std::string& clase, const std::string& grupo,
                           const std::string& subgrupo) {
  Status s = db->execute("INSERT INTO IPF (CIA, COD_IPF, DES_IPF, TIPO, NATURALEZA, CLASE, GRUPO, SUBGRUPO) "
                         "VALUES ('01', ?, ?, ?, ?, ?, ?, ?)",
                         {cod_ipf, des_ipf, tipo, naturaleza, clase, grupo, subgrupo});
  ASSERT_TRUE(s.ok()) << s.message();
}

void PipelineHost::cptv(const std::string& concepto, const std::string& clave,
                                    const std::string& descripcion) {
  Status s = db->execute("INSERT INTO CPTV (CONCEPTO, CLAVE, DESCRIPCION) VALUES (?, ?, ?)",
                         {concepto, clave, descripcion});
  ASSERT_TRUE(s.ok()) << s.message();
}

PageSnapshot snapshot(const Run& r, const std::map<std::string, std::string>& images) {
  PageSnapshot p;
  const Records& rec = r.rec;
  p.cnsfct = rec.FCT.CNSFCT.str();
  p.n_factura = rec.FCT.N_FACTURA.str();
  p.tercero = rec.PRO.TERCERO.str();
  p.razonsocial = rec.PRO.RAZONSOCIAL.str();
  p.ciudad = rec.CIU.NOMBRE.str();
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
