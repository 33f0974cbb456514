// A host for the invoice pipeline in tests: a fresh database of a backend, the
// SQL data module over it (behind the recording wrapper), the recording
// utility library, window system and report, and a snapshot of the run's bound
// values at every print of the detail band.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/db/database.h"
#include "host/host.h"
#include "state/run_state.h"
#include "support/host_fakes.h"

namespace ech35::testing {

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

class PipelineHost {
 public:
  // A fresh database of the backend ("sqlite", "postgresql") and the process
  // globals reset; GLO:CIAUSR "01".
  explicit PipelineHost(const std::string& backend);
  ~PipelineHost();

  // Creates the run, opens its tables as ECH35 does and sets FACTOR_IVA 0.1.
  Run& start();
  // start() and SelectInvoices over the given consecutives.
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
  // One row by a statement with parameters.
  void insert(const std::string& sql, const std::vector<Param>& params);

  std::unique_ptr<Database> db;
  Host h;
  // Every call from the run's start on (the tables opened by start() are not
  // in it): "events", "text ?CONTROL=...", "message ...", "sql FCT ...",
  // "print detail", ...
  Log log;
  RecordingUtility utility;
  std::vector<PageSnapshot> pages;
  RecordingWindowSystem windows{log};
  ReportLog report;
  std::unique_ptr<DataModule> inner;
  std::unique_ptr<DataModule> data;
  std::unique_ptr<Run> run;
};

// A snapshot of the run's bound values as they stand now.
PageSnapshot snapshot(const Run& run, const std::map<std::string, std::string>& images);

}  // namespace ech35::testing
