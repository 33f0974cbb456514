// The print job on CUPS. The pages are replayed into one PDF; to a printer the
// PDF goes through libcups with the number of copies, to a file the PDF itself
// is the print file, each copy of the whole set after the other (collated).
//
// libcups finds the print server as usual: cupsSetServer, else CUPS_SERVER,
// else the client configuration.
#include "platform/print_job.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/replay.h"

namespace ech35 {
namespace {

// A temporary file removed when it goes out of scope.
class TempFile {
 public:
  TempFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ech35-print-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
      ::close(fd);
      path_ = pattern;
    }
  }
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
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
  CupsPrintJob() {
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
  // name first so the file is never seen half written. The print server is
  // not involved: the file is the PDF a printer of the system would receive.
  Status PrintToFile(const std::vector<std::string>& pages, int n) {
    if (file_name.empty()) return Status::Error("no print file named");
    std::vector<std::string> all;
    all.reserve(pages.size() * static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) all.insert(all.end(), pages.begin(), pages.end());
    const std::string part = file_name + ".part";
    Status s = render_pages(all, part, RenderFormat::Pdf);
    if (!s.ok()) {
      ::unlink(part.c_str());
      return Status::Error("print file " + file_name + ": " + s.message());
    }
    if (const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      ::fsync(fd);  // on the disk before it takes the print file's name
      ::close(fd);
    }
    if (rename_file(part, file_name) != 0) {
      ::unlink(part.c_str());
      return Status::Error("print file " + file_name + " could not be written");
    }
    return Status::Ok();
  }

  Status PrintToPrinter(const std::vector<std::string>& pages, int n) {
    if (printer_name.empty()) return Status::Error("no printer: the print system has no default destination");
    if (Status s = printer_known(printer_name); !s.ok()) return s;
    TempFile pdf;
    if (pdf.path().empty()) return Status::Error("no room for the print data");
    Status s = render_pages(pages, pdf.path(), RenderFormat::Pdf);
    if (!s.ok()) return Status::Error("printer " + printer_name + ": " + s.message());
    return send_to_printer(printer_name, pdf.path(), n);
  }
};

}  // namespace

std::unique_ptr<PrintJob> make_print_job() { return std::make_unique<CupsPrintJob>(); }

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
