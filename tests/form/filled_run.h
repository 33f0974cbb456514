// A run whose invoice variables hold a typical invoice, with the real report
// engine behind it: for the form's tests and the report benchmark. The run is
// not executed; its state is filled directly.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "base/dates.h"
#include "host/datamodule.h"
#include "host/db/database.h"
#include "host/globals.h"
#include "host/host.h"
#include "host/utility.h"
#include "preview/preview.h"
#include "report/report.h"
#include "preview/window.h"
#include "state/run_state.h"

namespace ech35::testing {

// Builds an invoice run ready to print, over an in-memory database and the process-wide host,
// which the constructor clears and then points at objects this fixture owns. Fill() then writes
// the run's variables directly, and tests change them before printing. Because host() and the
// globals are shared, two of these must not be alive at once. The destructor drops the run first,
// then clears the host's raw pointers, and only then do the members they point to go away.
class FilledRun {
 public:
  explicit FilledRun(ReportOptions options = {}) : h(host()) {
    reset_process_globals();
    h = Host{};
    Status st;
    db = open_database(":memory:", true, &st);
    // A throw here skips the destructor, but the host holds no pointer into this object yet.
    if (const Status made = create_schema(*db); !made.ok()) throw std::runtime_error(made.message());
    data = make_sql_data_module(*db, h.records);
    utility = make_utility_library(*db);
    windows = make_terminal_window_system(false);
    h.data = data.get();
    h.utility = utility.get();
    h.windows = windows.get();
    // The options are captured by copy because the factory outlives the constructor's parameter.
    // Both factories are in place before the Run is built on this host.
    h.make_report = [options](const ReportDefinition& d) { return make_report(d, options); };
    h.make_preview = [] { return make_preview(PreviewOptions{}); };
    run = std::make_unique<Run>(h);
    Fill();
  }
  ~FilledRun() {
    run.reset();
    h = Host{};
    reset_process_globals();
  }

  // The company, the customer and an invoice of three items.
  void Fill() {
    Run& r = *run;
    GLO.USUARIO = "ana";
    r.LOC.PREFIJO = "FEVX99";
    r.LOC.RES_TIPO = "18762000001234";
    r.LOC.FECHA_TIPO = "2024-01-15";
    r.LOC.NUM_DESDE = "1000099999";
    r.LOC.NUM_HASTA = "5000099999";
    r.LOC.RAZON = "Comercializadora Andina S.A.S.";
    r.LOC.NITT = "NIT. 900.123.456-7";
    r.LOC.DIRECCIONT = "Calle 10 # 20-30 Bogot\xE1";
    r.LOC.TELEFONOT = "Tel. 601 555 0101";
    r.LOC.CIUDADT = "Bogot\xE1 D.C. - Colombia";
    r.LOC.WEBT = "www.andina.example";
    r.LOC.IVA_REG = "Responsable de IVA";
    r.LOC.RES_CONTRIBUYENTE = "Gran contribuyente Res. 000076";
    r.LOC.RETENEDOR = "Agente retenedor de IVA";
    r.LOC.OTRORET = "";
    r.REGTRIESP1 = "R\xE9gimen com\xFAn";
    r.rec.FCT.CNSFCT = "F-0001";
    r.rec.FCT.N_FACTURA = "123456";
    r.rec.FCT.F_FACTURA = date_from_ymd(2024, 3, 5);
    r.rec.FCT.F_VENCE = date_from_ymd(2024, 4, 4);
    // The literal is split because a hex escape takes every hex digit that follows: the a after
    // \xED would join the code. The splits in MENSAJE1 are there for the same reason.
    r.rec.PRO.RAZONSOCIAL = "Distribuciones Pe\xF1\xE1 y C\xED" "a. Ltda.";
    r.rec.PRO.DIRECCION = "Carrera 7 # 45-12";
    r.rec.PRO.TELEFONOS = "604 444 1234";
    r.rec.CIU.NOMBRE = "Medell\xEDn";
    r.LOC.IDTERCERO = "800.222.333-1";
    r.LOC.DES_IPF[0] = "Servicio de mantenimiento preventivo";
    r.LOC.VALOR_IPF[0] = 1250000;
    r.LOC.DES_IPF[1] = "Repuestos y accesorios";
    r.LOC.VALOR_IPF[1] = 348500.5;
    r.LOC.DES_IPF[2] = "Descuento comercial";
    r.LOC.VALOR_IPF[2] = -50000;
    r.LOC.CONCEPTO[0] = "Orden de compra 4567";
    r.LOC.CONCEPTO[1] = "Entrega en bodega principal";
    // The amounts agree: 1250000 + 348500.5 - 50000 = 1548500.5; 19% of that is 294215.1 to the
    // cent; 1548500.5 + 294215.1 - 38712.51 = 1804003.09, the figure MONTO spells out. Change them
    // together.
    r.LOC.SUBTOTAL = 1548500.5;
    r.LOC.TASA = "19%";
    r.LOC.IVA = 294215.1;
    r.LOC.VLR_RETEFUENTE = 38712.51;
    r.LOC.RETEIVA = 0;
    r.LOC.RETECREE = 0;
    r.LOC.TOTAL = 1804003.09;
    r.MENSAJE1 = "Base para retenci\xF3n en la fuente 1548501. Esta factura de venta se asimila en todos sus "
                 "efectos a una letra de cambio seg\xFAn el art\xED" "culo 774 del C\xF3" "digo de Comercio.";
    r.MENSAJE2 = "Favor consignar en la cuenta corriente 123-45678-9.";
    r.MENSAJE3 = "";
    r.MONTO = "UN MILLON OCHOCIENTOS CUATRO MIL TRES PESOS CON 09/100 M/CTE";
    r.LOC.TIPO_COPIA = "FACTURA ORIGINAL";
    const char* cities[5] = {"Bogot\xE1", "Medell\xEDn", "Cali", "Barranquilla", "Bucaramanga"};
    for (size_t i = 0; i < 5; ++i) {
      r.CIUDADn[i] = cities[i];
      r.DIRECCIONn[i] = "Calle " + std::to_string(10 + i) + " # 1-2" + std::to_string(i);
      r.TELEFONOn[i] = "Tel. 555 010" + std::to_string(i);
      r.FAXn[i] = "Fax 555 020" + std::to_string(i);
    }
  }

  Host& h;
  // Members are destroyed from last to first, so the run goes before the services and the database
  // after the modules built on it.
  std::unique_ptr<Database> db;
  std::unique_ptr<DataModule> data;
  std::unique_ptr<UtilityLibrary> utility;
  std::unique_ptr<WindowSystem> windows;
  std::unique_ptr<Run> run;
};

}  // namespace ech35::testing
