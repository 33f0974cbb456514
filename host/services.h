// The host's own services over one database, installed on this thread's host:
// the data module, the utility and operator libraries, the window system, the
// print job, the clock, and the makers of the report and the preview.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/db/database.h"
#include "host/host.h"
#include "host/operator_library.h"
#include "preview/preview.h"
#include "preview/window.h"
#include "report/report.h"

namespace ech35 {

class Database;
class SnapshotDatabase;

struct ServiceOptions {
  OperatorOptions dialog;   // the device dialog
  TerminalOptions windows;  // windows and message boxes (preview/window.h)
  PreviewOptions preview;
  ReportOptions report;
  FileSystem* files = nullptr;  // every file of the run goes through it; the system's when null
  std::string queue;            // the print job's printer (print queue); "" for the system's default
};

// Owns the services it installs into h, and leaves h to a fresh host when it
// goes. The services read db under one snapshot for as long as they live
// (host/db/snapshot_database.h): one run. REQUIRES: db outlives it.
class HostServices {
 public:
  HostServices(Host& h, Database& db, const ServiceOptions& options);
  ~HostServices();
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  DataModule& data() { return *data_; }
  OperatorLibrary& operators() { return *operators_; }
  SnapshotDatabase& snapshot() { return *snapshot_; }

 private:
  Host& h_;
  std::unique_ptr<SnapshotDatabase> snapshot_;  // first in, last out: it outlives every reader
  std::unique_ptr<DataModule> data_;
  std::unique_ptr<UtilityLibrary> utility_;
  std::unique_ptr<OperatorLibrary> operators_;
  std::unique_ptr<WindowSystem> windows_;
  std::unique_ptr<PrintJob> job_;
};

// The tables that a run reads, with their columns: those of
// host/db/schema.sql but those only opened and closed.
const std::vector<TableSchema>& run_tables();

// Whether db holds every table and column of run_tables(); the error is one
// line that names what is missing, or why db cannot be read.
Status check_run_schema(Database& db);

}  // namespace ech35
