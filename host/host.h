// What the host gives the module on the calling thread: GLOBALREQUEST,
// GLOBALRESPONSE, the record buffers, the data module over them, the service
// libraries and the platform's services. The host (the ech35 command, or a
// test in its place) installs them before it calls ECH35.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/records.h"
#include "preview/preview.h"
#include "report/report.h"

namespace ech35 {

class DataModule;
class UtilityLibrary;
class OperatorLibrary;
class WindowSystem;
class PrintJob;
class TextFile;
class Clock;
class FileSystem;
class FileBatch;

// What the host learns of a run besides GLOBALRESPONSE: for its reports only.
// The module fills it as it goes; nothing in the module reads it back.
struct RunOutcome {
  struct Invoice {
    std::string consecutive;  // Windows-1252, as requested
    int rows = 0;             // header rows found
    int pages = 0;            // pages printed
    std::vector<std::string> problems;  // UTF-8
  };
  std::vector<Invoice> invoices;       // in queue order
  std::vector<PageFields> pages;       // every page, in order
  std::vector<std::string> page_invoices;  // the consecutive of each page
  std::vector<std::string> files;      // files the run left on disk (UTF-8 paths)
  std::vector<std::string> problems;   // print failures, failed reads and the like (UTF-8)
  // The module's own outcomes that the host reports with a line each, naming
  // the invoice: a consecutive with no header, a customer not found (UTF-8).
  std::vector<std::string> notices;
  bool printed = false;                // every page printed went to the print job
  // A failure that stopped the run before it wrote anything (the output in
  // use by another run): the host reports it as its own error. UTF-8.
  std::string error;
  // Set when the permission check refused the run: who asked to run what
  // (UTF-8, trailing blanks removed).
  struct Refusal {
    std::string user, application, process;
  };
  std::optional<Refusal> refused;
  void clear() { *this = RunOutcome{}; }
};

struct Host {
  uint8_t GLOBALREQUEST = 0;
  uint8_t GLOBALRESPONSE = 0;
  Records records;  // FCT:RECORD, FCTI:RECORD, ...

  DataModule* data = nullptr;
  UtilityLibrary* utility = nullptr;
  OperatorLibrary* operators = nullptr;
  WindowSystem* windows = nullptr;
  PrintJob* print_job = nullptr;
  Clock* clock = nullptr;
  FileSystem* files = nullptr;  // the system's file system when null
  TextFile* ASC4 = nullptr;  // set up when the thread first calls ECH35 if absent
  // Where the run stages the files it writes under their names (page copies,
  // description file, print file), so that the host puts them in place in
  // one step with its own (the summary) once the run has returned. Null: the
  // run puts them in place itself as it closes.
  FileBatch* placement = nullptr;

  // Makers of the run's report and preview object.
  std::function<std::unique_ptr<Report>(const ReportDefinition&)> make_report;
  std::function<std::unique_ptr<PrintPreviewClass>()> make_preview;

  RunOutcome outcome;
};

// This thread's host.
Host& host();

}  // namespace ech35
