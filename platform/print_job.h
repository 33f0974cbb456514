// The print job of the process: printer, print-to-file, file name, copies.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/file_system.h"

namespace ech35 {

class PrintJob {
 public:
  virtual ~PrintJob() = default;
  std::string printer_name;  // "" when the system has no printer
  bool print_to_file = false;
  std::string file_name;
  int copies = 1;
  // Prints the page-image files (file-system paths), in order, with the job's
  // settings; fewer than one copy prints one. With print_to_file the print
  // file is a PDF of every page once per copy, collated, written whole or not
  // at all. An error when nothing was printed: no printer, no print server,
  // pages that cannot be replayed, a print file that cannot be written.
  virtual Status Print(const std::vector<std::string>& pages) = 0;
};

// The print job on the system's print service; its first printer is the
// system's default destination. Its files (the print file, the print data for
// a printer) are written through fs.
std::unique_ptr<PrintJob> make_print_job(FileSystem& fs = default_file_system());

// Sends a PDF file to a printer of the print system, the copies collated. An
// error when there is no such printer or no print server.
Status send_to_printer(const std::string& printer, const std::string& pdf, int copies);

}  // namespace ech35
