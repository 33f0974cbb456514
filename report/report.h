// The report engine as its users see it: a report built from a definition,
// whose detail band is printed on demand, one print one page; finished pages
// are page-image files (Windows metafiles) whose names go into a page queue.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "base/text.h"
#include "report/report_definition.h"

namespace ech35 {

class PrintJob;
class FileSystem;

// The queue of page-image file names (one FILENAME field of 256 characters),
// as the file system names them (UTF-8), ready to open.
using PreviewQueue = std::vector<String<256>>;

// What one finished page showed: the formatted text of every bound control,
// by control name, in Windows-1252, without trailing blanks.
struct PageFields {
  std::vector<std::pair<std::string, std::string>> fields;
};

class Report {
 public:
  virtual ~Report() = default;
  virtual void Open() = 0;
  // Prints the detail band once: one page with the bound values as they are now.
  virtual void PrintDetail() = 0;
  // The file shown by an image control from now on.
  virtual void SetImage(std::string_view control, std::string_view file) = 0;
  // Controls are numbered from 1 (bands included) to ControlCount().
  virtual int ControlCount() const = 0;
  virtual void SetControlFont(int control, std::string_view face, int points, int color, int style) = 0;
  // Landscape: the sheet turns (its extents those of the paper turned), and
  // the form, designed for the portrait sheet, is scaled uniformly to fit it,
  // centred (fit_page), so that every control prints.
  virtual void SetLandscape(bool on) = 0;
  // Finished pages become page-image files whose names are appended to queue.
  virtual void DeliverTo(PreviewQueue* queue) = 0;
  // The pages are to become files named beside prefix (the page export): the
  // report keeps them as files in a private folder made with prefix, so that
  // they can be put in place by renaming, instead of in its spool in TMPDIR.
  // Where that folder cannot be made, the spool serves.
  virtual void StorePagesBeside(const std::string& /*prefix*/) {}
  // Ends the current page, so that it is listed in the queue.
  virtual void EndPage() = 0;
  // When set, Close sends the queued pages to the print job.
  virtual void PrintOnClose(PrintJob* job) = 0;
  // Starts job's print data (PrintJob::Draft) with the pages as they are
  // finished, before the print is asked for; Close completes it when the
  // pages go to a print job, and drops it otherwise. What is printed does not
  // change. Null, or a report that makes no drafts: nothing.
  virtual void DraftPrint(PrintJob*) {}
  // Closes the report: prints when asked, then removes its page files.
  // Harmless when the report was never opened.
  virtual void Close() = 0;
  // The bound values of every page printed so far, in page order.
  virtual const std::vector<PageFields>& Pages() const = 0;
  // How the pages went to the print job at the last Close (Ok when they were
  // not sent or went well).
  virtual Status PrintStatus() const { return Status::Ok(); }
  // The pages printed that have no page-image file (and so are in no queue,
  // export or print): from page first (1-based) on, count of them, and why.
  // count 0 when every page was written.
  struct LostPages {
    int first = 0;
    int count = 0;
    Status status;
  };
  virtual LostPages Lost() const { return {}; }
  // How keeping the page files went at the last Close (Ok when not asked).
  virtual Status KeepStatus() const { return Status::Ok(); }
};

// Options of the engine that belong to the installation, not to the report.
struct ReportOptions {
  std::string keep_pages_dir;  // when set, page files are kept there at Close
  FileSystem* files = nullptr;  // where page files go; the system's when null
  // Keep the bound values of every page for Pages(). They are the one thing
  // that grows with the number of pages (a few kilobytes a page); a host
  // that does not read them can switch them off.
  bool record_fields = true;
  // With record_fields: each page's bound values go here as the page is
  // printed, instead of being kept for Pages(), so that they need no memory.
  std::function<void(const PageFields&)> page_fields;
};

std::unique_ptr<Report> make_report(const ReportDefinition& def, const ReportOptions& options);

}  // namespace ech35
