// The host's own services over one database, installed on this thread's host:
// the data module, the utility and operator libraries, the window system, the
// print job, the clock, and the makers of the report and the preview.
#pragma once

#include <memory>

#include "host/host.h"
#include "host/operator_library.h"
#include "platform/preview.h"
#include "platform/report.h"

namespace ech35 {

class Database;

struct ServiceOptions {
  OperatorOptions dialog;   // the device dialog
  bool terminal = false;    // windows and message boxes on the terminal
  PreviewOptions preview;
  ReportOptions report;
  FileSystem* files = nullptr;  // every file of the run goes through it; the system's when null
};

// Owns the services it installs into h, and leaves h to a fresh host when it
// goes. REQUIRES: db outlives it.
class HostServices {
 public:
  HostServices(Host& h, Database& db, const ServiceOptions& options);
  ~HostServices();
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  DataModule& data() { return *data_; }

 private:
  Host& h_;
  std::unique_ptr<DataModule> data_;
  std::unique_ptr<UtilityLibrary> utility_;
  std::unique_ptr<OperatorLibrary> operators_;
  std::unique_ptr<WindowSystem> windows_;
  std::unique_ptr<PrintJob> job_;
};

}  // namespace ech35
