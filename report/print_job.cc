// The print job on CUPS. The pages are replayed into one PDF; to a printer the
// PDF goes through libcups with the number of copies, to a file the PDF itself
// is the print file, each copy of the whole set after the other (collated).
//
// libcups finds the print server as usual: cupsSetServer, else CUPS_SERVER,
// else the client configuration.
#include "report/print_job.h"

#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/i18n.h"
#include "platform/lazy_library.h"
#include "render/page_output.h"
#include "render/replay.h"
#include "render/wmf.h"

extern "C" ech35::LazyLibrary ech35_libcups;  // report/libcups_stubs.S

namespace ech35 {
namespace {

// libcups, loaded for the first print that needs the print server.
Status cups_loaded(const std::string& printer) {
  Status s = load_library(ech35_libcups);
  return s.ok() ? s : Status::Error(trf("printer {}: {}", printer, s.message()));
}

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
    // Clean-up of our own temporary folder: a leftover is removed by the next run.
    (void)fs_.Remove(pdf());
    (void)fs_.RemoveDir(path_);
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

// The title of the job's PDF: the job's own, else the program's name.
std::string pdf_title(const PrintJob& job) { return job.title.empty() ? std::string("ech35") : job.title; }

// Ok when the print server knows the printer.
Status printer_known(const std::string& printer) {
  if (Status s = cups_loaded(printer); !s.ok()) return s;
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(), nullptr);
  if (dest == nullptr) {
    const ipp_status_t e = cupsLastError();
    if (e == IPP_STATUS_OK || e == IPP_STATUS_ERROR_NOT_FOUND)
      return Status::Error(trf("printer {}: no such printer", printer));
    return Status::Error(trf("printer {}: {}", printer, cupsLastErrorString()));
  }
  cupsFreeDests(1, dest);
  return Status::Ok();
}

// The PDF of one copy of the pages, written while the pages are made: into
// the print file's temporary file (which appears under the print file's name
// only when completed), or into a print folder for a printer. Dropped, it
// removes what it wrote. The pages are given to the writer on the caller's
// thread: the writer reads each page at once, while it is in this core's
// cache, and makes and compresses its stream on a thread of its own.
class PdfDraft final : public PrintDraft {
 public:
  PdfDraft(FileSystem& fs, const PrintJob& job)
      : to_file_(job.print_to_file), file_name_(job.file_name), printer_(job.printer_name) {
    if (!to_file_) {
      folder_ = std::make_unique<PrintFolder>(fs);
      status_ = folder_->status();
    }
    out_ = make_pdf_writer(to_file_ ? file_name_ : folder_->pdf(), fs, -1, to_file_ ? job.placement : nullptr);
    out_->SetTitle(pdf_title(job));
  }

  void Add(std::shared_ptr<const Page> page) override {
    if (kept_.size() < kKept) kept_.push_back(page);
    ++pages_;
    if (status_.ok()) status_ = out_->AddSharedPage(std::move(page));
  }

  // How writing the pages went.
  Status Written() const { return status_; }

  bool Ready(const PrintJob& job, size_t pages) override {
    return status_.ok() && pages == pages_ && job.print_to_file == to_file_ &&
           (to_file_ ? job.file_name == file_name_ : job.printer_name == printer_);
  }
  // Copies 2 to n (the pages again: those kept, then the files), then the
  // PDF completed.
  Status Complete(const PreviewQueue& pages, int copies) {
    WmfReader reader;
    Page page;
    for (int c = 2; c <= copies; ++c) {
      for (size_t i = 0; i < pages.size(); ++i) {
        const Page* p = i < kept_.size() ? kept_[i].get() : nullptr;
        if (p == nullptr) {
          const std::string file = pages.name(i);
          if (auto st = reader.ReadFile(file, &page); !st) return Status::Error(file + ": " + st.message());
          p = &page;
        }
        if (Status st = out_->AddPage(*p); !st.ok()) return st;
      }
    }
    return out_->Finish();
  }
  std::string pdf() const { return folder_ ? folder_->pdf() : file_name_; }

 private:
  static constexpr size_t kKept = 8;   // pages kept for the further copies

  bool to_file_;
  std::string file_name_;
  std::string printer_;  // as the job asked for it ("": the default)
  std::unique_ptr<PrintFolder> folder_;
  std::unique_ptr<PageOutput> out_;
  Status status_;  // the first failure of the writer
  size_t pages_ = 0;
  std::vector<std::shared_ptr<const Page>> kept_;
};

class CupsPrintJob final : public PrintJob {
 public:
  CupsPrintJob(FileSystem& fs, const std::string& printer) : fs_(fs) { printer_name = printer; }

  // The default is asked for once, when first wanted: loading libcups and a
  // round trip to the print server cost more than the rest of a short run
  // into a file, which never wants it.
  const std::string& Printer() const override {
    if (!printer_name.empty()) return printer_name;
    std::call_once(default_asked_, [this] {
      // None without libcups either: a print to a printer then tells why.
      if (!load_library(ech35_libcups).ok()) return;
      if (cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr)) {
        default_printer_ = dest->name;
        cupsFreeDests(1, dest);
      }
    });
    return default_printer_;
  }

  // A print with fewer than one copy prints one.
  Status Print(const PreviewQueue& pages) override {
    if (pages.empty()) return Status::Ok();
    const int n = copies < 1 ? 1 : copies;
    if (print_to_file) return PrintToFile(pages, n);
    return PrintToPrinter(pages, n);
  }

  std::unique_ptr<PrintDraft> Draft() override {
    if (print_to_file ? file_name.empty() : Printer().empty()) return nullptr;
    return std::make_unique<PdfDraft>(fs_, *this);
  }

  Status PrintFromDraft(const PreviewQueue& pages, std::unique_ptr<PrintDraft> draft) override {
    auto* d = dynamic_cast<PdfDraft*>(draft.get());
    // A draft for other pages or settings is dropped, and the files printed;
    // one whose writing failed fails the print, as printing the files would.
    Status failed = d != nullptr ? d->Written() : Status::Ok();
    if (failed.ok() && (pages.empty() || d == nullptr || !d->Ready(*this, pages.size()))) {
      draft.reset();
      return Print(pages);
    }
    const int n = copies < 1 ? 1 : copies;
    if (print_to_file) {
      if (Status s = failed.ok() ? d->Complete(pages, n) : failed; !s.ok())
        return Status::Error(trf("print file {} not written: {}", file_name, s.message()), s.code());
      return Status::Ok();
    }
    const std::string& printer = Printer();
    if (Status s = printer_known(printer); !s.ok()) return s;
    if (Status s = failed.ok() ? d->Complete(pages, 1) : failed; !s.ok())
      return Status::Error(trf("printer {}: {}", printer, s.message()), s.code());
    return send_to_printer(printer, d->pdf(), n);
  }

 private:
  // The whole set once per copy, into file_name, written under a temporary
  // name first and put in place on the disk, so the file is never seen half
  // written. The print server is not involved: the file is the PDF a printer
  // of the system would receive.
  Status PrintToFile(const PreviewQueue& pages, int n) {
    if (file_name.empty()) return Status::Error(tr("no print file named"));
    const std::vector<std::string> once = pages.names();
    std::vector<std::string> all;
    all.reserve(once.size() * static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) all.insert(all.end(), once.begin(), once.end());
    Status s = render_pages(all, file_name, RenderFormat::Pdf, 150, fs_, placement, pdf_title(*this));
    if (!s.ok()) return Status::Error(trf("print file {} not written: {}", file_name, s.message()), s.code());
    return Status::Ok();
  }

  Status PrintToPrinter(const PreviewQueue& pages, int n) {
    const std::string& printer = Printer();
    if (printer.empty())
      return Status::Error(tr("no printer: the print system has no default destination; set PRINTER or lpoptions -d"));
    if (Status s = printer_known(printer); !s.ok()) return s;
    PrintFolder folder(fs_);
    if (!folder.status().ok())
      return Status::Error(trf("printer {}: no room for the print data: {}", printer, folder.status().message()),
                           folder.status().code());
    Status s = render_pages(pages.names(), folder.pdf(), RenderFormat::Pdf, 150, fs_, nullptr, pdf_title(*this));
    if (!s.ok()) return Status::Error(trf("printer {}: {}", printer, s.message()), s.code());
    return send_to_printer(printer, folder.pdf(), n);
  }

  FileSystem& fs_;
  mutable std::once_flag default_asked_;
  mutable std::string default_printer_;  // the system's default ("": none), once asked
};

}  // namespace

Status print_queue_known(const std::string& queue) { return printer_known(queue); }

std::unique_ptr<PrintJob> make_print_job(FileSystem& fs, const std::string& printer) {
  return std::make_unique<CupsPrintJob>(fs, printer);
}

Status send_to_printer(const std::string& printer, const std::string& pdf, int copies) {
  if (Status s = cups_loaded(printer); !s.ok()) return s;
  cups_option_t* options = nullptr;
  int num_options = 0;
  const std::string copies_text = std::to_string(copies < 1 ? 1 : copies);
  num_options = cupsAddOption("copies", copies_text.c_str(), num_options, &options);
  num_options = cupsAddOption("multiple-document-handling", "separate-documents-collated-copies", num_options,
                              &options);
  const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.c_str(), pdf.c_str(), "ECH35", num_options, options);
  cupsFreeOptions(num_options, options);
  if (job == 0) return Status::Error(trf("printer {}: {}", printer, cupsLastErrorString()));
  return Status::Ok();
}

}  // namespace ech35
