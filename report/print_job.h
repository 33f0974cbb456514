// The print job of the process: printer, print-to-file, file name, copies.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/file_batch.h"
#include "platform/file_system.h"
#include "page/page_model.h"
#include "report/report.h"

namespace ech35 {

class PrintJob;

// Print data made from finished pages (PrintJob::Draft). Gone without being
// printed, it leaves nothing behind.
class PrintDraft {
 public:
  virtual ~PrintDraft() = default;
  // Adds a finished page (its print data may still be in the making, and
  // the page is held until it is made).
  virtual void Add(std::shared_ptr<const Page> page) = 0;
  // Whether the draft holds every page given, well, as
  // the print of pages pages with job's settings: then PrintFromDraft needs
  // no page file for one copy.
  virtual bool Ready(const PrintJob& job, size_t pages) = 0;
};

class PrintJob {
 public:
  virtual ~PrintJob() = default;
  // The printer asked for; "" for the print system's default destination,
  // which Printer() looks up.
  std::string printer_name;
  bool print_to_file = false;
  std::string file_name;
  int copies = 1;
  // When set, a print file is staged into this batch (put in place with the
  // run's other files) instead of put in place at once.
  FileBatch* placement = nullptr;
  std::string title;  // of the print file (UTF-8): what it holds
  // Prints the page-image files (file-system paths, as the page queue names
  // them: a long run's names are not each a string), in order, with the job's
  // settings; fewer than one copy prints one. With print_to_file the print
  // file is a PDF of every page once per copy, collated, written whole or not
  // at all. An error when nothing was printed: no printer, no print server,
  // pages that cannot be replayed, a print file that cannot be written.
  virtual Status Print(const PreviewQueue& pages) = 0;

  // The printer the job prints to: printer_name, or while that is "" the
  // print system's default ("" when it has none).
  virtual const std::string& Printer() const { return printer_name; }

  // Print data begun before the print is asked for: with the job's settings
  // as they are now, the pages are put into it as they are finished, on a
  // thread of its own. Null when the job makes none.
  virtual std::unique_ptr<PrintDraft> Draft() { return nullptr; }
  // Print(pages) where draft (made by this job's Draft) holds the pages
  // already, page for page: the same print, without replaying the files. A
  // draft that is not Ready is dropped and the files are printed; one that
  // fails to be completed fails the print as Print would.
  virtual Status PrintFromDraft(const PreviewQueue& pages, std::unique_ptr<PrintDraft> draft) {
    draft.reset();
    return Print(pages);
  }
};

// The print job on the system's print service; its first printer is printer,
// or, when that is "", the system's default destination, asked of the print
// server (which loads libcups) only when the job wants a printer: a print into
// a file never asks. Its files (the print file, the print data for a printer)
// are written through fs.
std::unique_ptr<PrintJob> make_print_job(FileSystem& fs = default_file_system(), const std::string& printer = "");

// Ok when the print server knows a print queue (a printer) of this name; the
// error says whether there is no such queue or no server to ask.
Status print_queue_known(const std::string& queue);

// Sends a PDF file to a printer of the print system, the copies collated. An
// error when there is no such printer or no print server.
Status send_to_printer(const std::string& printer, const std::string& pdf, int copies);

}  // namespace ech35
