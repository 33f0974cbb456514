// The print job on CUPS. The pages are replayed into one PDF; to a printer the
// PDF goes through libcups with the number of copies, to a file the PDF itself
// is the print file, each copy of the whole set after the other (collated).
//
// libcups finds the print server as usual: cupsSetServer, else CUPS_SERVER,
// else the client configuration.
#include "platform/print_job.h"

#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/replay.h"

namespace ech35 {
namespace {

// A private folder for the print data, removed with what it holds when it
// goes out of scope.
class PrintFolder {
 public:
  explicit PrintFolder(FileSystem& fs) : fs_(fs) {
    const char* dir = std::getenv("TMPDIR");
    status_ = fs_.MakeTempDir(std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ech35-print-", &path_);
  }
  ~PrintFolder() {
    if (path_.empty()) return;
    fs_.Remove(pdf());
    fs_.RemoveDir(path_);
  }
  PrintFolder(const PrintFolder&) = delete;
  PrintFolder& operator=(const PrintFolder&) = delete;
  const Status& status() const { return status_; }
  std::string pdf() const { return path_ + "/print.pdf"; }

 private:
  FileSystem& fs_;
  Status status_;
  std::string path_;
};

// Ok when the print server knows the printer.
Status printer_known(const std::string& printer) {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(), nullptr);
  if (dest == nullptr) {
    const ipp_status_t e = cupsLastError();
    if (e == IPP_STATUS_OK || e == IPP_STATUS_ERROR_NOT_FOUND)
      return Status::Error("printer " + printer + ": no such printer");
    return Status::Error("printer " + printer + ": " + cupsLastErrorString());
  }
  cupsFreeDests(1, dest);
  return Status::Ok();
}

class CupsPrintJob final : public PrintJob {
 public:
  explicit CupsPrintJob(FileSystem& fs) : fs_(fs) {
    // The system's default destination, or none.
    if (cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr)) {
      printer_name = dest->name;
      cupsFreeDests(1, dest);
    }
  }

  // A print with fewer than one copy prints one.
  Status Print(const std::vector<std::string>& pages) override {
    if (pages.empty()) return Status::Ok();
    const int n = copies < 1 ? 1 : copies;
    if (print_to_file) return PrintToFile(pages, n);
    return PrintToPrinter(pages, n);
  }

 private:
  // The whole set once per copy, into file_name, written under a temporary
  // name first and put in place on the disk, so the file is never seen half
  // written. The print server is not involved: the file is the PDF a printer
  // of the system would receive.
  Status PrintToFile(const std::vector<std::string>& pages, int n) {
    if (file_name.empty()) return Status::Error("no print file named");
    std::vector<std::string> all;
    all.reserve(pages.size() * static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) all.insert(all.end(), pages.begin(), pages.end());
    Status s = render_pages(all, file_name, RenderFormat::Pdf, 150, fs_);
    if (!s.ok()) return Status::Error("print file " + file_name + " not written: " + s.message(), s.code());
    return Status::Ok();
  }

  Status PrintToPrinter(const std::vector<std::string>& pages, int n) {
    if (printer_name.empty())
      return Status::Error("no printer: the print system has no default destination; set PRINTER or lpoptions -d");
    if (Status s = printer_known(printer_name); !s.ok()) return s;
    PrintFolder folder(fs_);
    if (!folder.status().ok())
      return Status::Error("printer " + printer_name + ": no room for the print data: " + folder.status().message(),
                           folder.status().code());
    Status s = render_pages(pages, folder.pdf(), RenderFormat::Pdf, 150, fs_);
    if (!s.ok()) return Status::Error("printer " + printer_name + ": " + s.message(), s.code());
    return send_to_printer(printer_name, folder.pdf(), n);
  }

  FileSystem& fs_;
};

}  // namespace

std::unique_ptr<PrintJob> make_print_job(FileSystem& fs) { return std::make_unique<CupsPrintJob>(fs); }

Status send_to_printer(const std::string& printer, const std::string& pdf, int copies) {
  cups_option_t* options = nullptr;
  int num_options = 0;
  const std::string copies_text = std::to_string(copies < 1 ? 1 : copies);
  num_options = cupsAddOption("copies", copies_text.c_str(), num_options, &options);
  num_options = cupsAddOption("multiple-document-handling", "separate-documents-collated-copies", num_options,
                              &options);
  const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.c_str(), pdf.c_str(), "ECH35", num_options, options);
  cupsFreeOptions(num_options, options);
  if (job == 0) return Status::Error("printer " + printer + ": " + cupsLastErrorString());
  return Status::Ok();
}

}  // namespace ech35
