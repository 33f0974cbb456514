// A host for the invoice pipeline in tests: a fresh database of a backend, the
// SQL data module over it (behind a wrapper that logs the SQL statements),
// a fake utility library, a recording window system and a fake report that
// takes a snapshot of the run's bound values at every print of the detail band.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/datamodule.h"
#include "host/db/database.h"
#include "host/host.h"
#include "host/utility.h"
#include "platform/report.h"
#include "platform/window.h"
#include "run/run.h"

namespace ech35::testing {

// What happened, in order: "events" (an event pass of the progress window),
// "text ?CONTROL=..." (a control text), "message ..." (a message box),
// "sql FCT ..." / "sql FCTI ..." (a statement), "print" (a page).
using EventLog = std::vector<std::string>;

// Parameters from a map, SQL literals with doubled quotes, the words as
// "WORDS(<amount>)" followed by blanks, concept variables from a map keyed
// by (concept, key) with trailing blanks removed. Every call is logged.
class FakeUtility final : public UtilityLibrary {
 public:
  std::map<std::string, std::string> params;
  std::map<std::pair<std::string, std::string>, std::string> variables;
  std::vector<std::string> calls;

  std::string LEERVSV(std::string_view name, uint8_t flag, OptText description, OptText type, OptText deflt,
                      OptText opt6, OptText opt7) override;
  std::string FNSQLFMT(std::string_view text) override;
  std::string MONTOESC(double amount, OptText opt) override;
  std::string VARCPTVGEN(std::string_view variable, std::string_view concepto, std::string_view clave,
                         uint8_t flag) override;
};

struct ShownMessage {
  std::string text, caption;
  MessageIcon icon;
};

class PipelineWindowSystem final : public WindowSystem {
 public:
  explicit PipelineWindowSystem(EventLog& log) : log_(log) {}
  std::unique_ptr<Window> CreateWindow(const WindowDef& def) override;
  void Message(std::string_view text, std::string_view caption, MessageIcon icon) override;
  std::vector<ShownMessage> messages;

 private:
  EventLog& log_;
};

// The bound values of one printed page.
struct PageSnapshot {
  std::string cnsfct, n_factura, tercero, razonsocial, ciudad;
  std::string idtercero, tasa, mensaje1, monto, tipo_copia;
  double valor = 0, aiu = 0, subtotal = 0, subtotal1 = 0, subtotal2 = 0, iva = 0, iva2 = 0;
  double retefuente = 0, reteiva = 0, retecree = 0, deducir = 0, total = 0;
  std::array<std::string, 20> des_ipf;  // trimmed
  std::array<double, 20> valor_ipf{};
  int32_t nlinea = 0;
  std::array<std::string, 10> concepto;
  std::map<std::string, std::string> images;  // image control -> file, as set so far
};

// The data module under test behind a wrapper that logs SetSQL.
class LoggingDataModule final : public DataModule {
 public:
  LoggingDataModule(std::unique_ptr<DataModule> inner, EventLog& log)
      : DataModule(inner->rec), inner_(std::move(inner)), log_(log) {}
  uint8_t RelateOpen(Table t, uint8_t m) override { return inner_->RelateOpen(t, m); }
  uint8_t RelateClose(Table t, uint8_t m) override { return inner_->RelateClose(t, m); }
  uint8_t UseFile(Table t, uint8_t k) override { return inner_->UseFile(t, k); }
  void SetSQL(Table t, std::string_view sql) override;
  int Next(Table t) override { return inner_->Next(t); }
  int Fetch(Key k) override { return inner_->Fetch(k); }
  void Get(Key k) override { inner_->Get(k); }
  int ErrorCode() const override { return inner_->ErrorCode(); }
  std::string Error() const override { return inner_->Error(); }
  void Clear(Table t) override { inner_->Clear(t); }

 private:
  std::unique_ptr<DataModule> inner_;
  EventLog& log_;
};

class PipelineHost {
 public:
  // A fresh database of the backend ("sqlite", "postgresql") and the process
  // globals reset; GLO:CIAUSR "01".
  explicit PipelineHost(const std::string& backend);
  ~PipelineHost();

  // Creates the run, opens its tables as ECH35 does and sets FACTOR_IVA 0.1.
  Run& start();
  // start() and SeleccionFacturas over the given consecutives.
  Run& select(const std::vector<std::string>& consecutives);

  // Rows of the fixture database (texts in UTF-8).
  void header(const std::string& cnsfct, const std::string& tercero, const std::string& n_factura,
              const std::string& des_concepto = "");
  void item(const std::string& cnsfct, const std::string& cod_ipf, double valor, const std::string& naturaleza = "CR",
            const std::string& concepto = "", const std::string& clave = "", double tasa = 0);
  void customer(const std::string& tercero, const std::string& razonsocial, const std::string& nit,
                const std::string& digito, const std::string& ciudad);
  void city(const std::string& codigo, const std::string& nombre);
  // A concept of company "01".
  void ipf(const std::string& cod_ipf, const std::string& des_ipf, const std::string& tipo,
               const std::string& naturaleza, const std::string& clase, const std::string& grupo = "",
               const std::string& subgrupo = "");
  void cptv(const std::string& concepto, const std::string& clave, const std::string& descripcion);

  std::unique_ptr<Database> db;
  Host h;
  EventLog log;
  FakeUtility utility;
  std::vector<PageSnapshot> pages;
  std::unique_ptr<PipelineWindowSystem> windows;
  std::unique_ptr<DataModule> data;
  std::unique_ptr<Run> run;
};

// A snapshot of the run's bound values as they stand now.
PageSnapshot snapshot(const Run& run, const std::map<std::string, std::string>& images);

}  // namespace ech35::testing
