// Output destinations: the print job's settings from the KRD: print settings,
// the marker file of "Archivo", the report's fonts, orientation and page
// delivery, the export of "MetaFile", the preview and the print request.
//
// File names are built in Windows-1252 from KRD:TMPFILE, as the host sees them,
// and handed to the file system in UTF-8.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "base/cp1252.h"
#include "base/i18n.h"
#include "host/globals.h"
#include "platform/file_batch.h"
#include "platform/file_system.h"
#include "platform/page_store.h"
#include "host/files.h"
#include "report/print_job.h"
#include "state/run_state.h"

namespace ech35 {
namespace {

enum class Destination { Disco, Archivo, MetaFile, Other };

// The destinations KRD:DESTINO names, and how each is recognised. Trailing
// blanks never count.
struct DestinationName {
  const char* name;
  bool ignore_case;
  Destination destination;
};
constexpr DestinationName kDestinations[] = {
    {"Disco", false, Destination::Disco},
    {"Archivo", true, Destination::Archivo},
    {"MetaFile", true, Destination::MetaFile},
};

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  a = rtrim(a);
  b = rtrim(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

Destination destination() {
  for (const DestinationName& d : kDestinations)
    if (d.ignore_case ? same_ignoring_case(KRD.DESTINO.view(), d.name) : same_text(KRD.DESTINO.view(), d.name))
      return d.destination;
  return Destination::Other;
}

// T: the base name of every output file.
std::string base_name() { return std::string(KRD.TMPFILE.trimmed()); }

// The first line of every description file.
constexpr std::string_view kDescriptionHeader =
    "#REPORT,AT(271,479,7927,10063),PAPER(PAPER:USER,8500,11000)#DETAIL,AT()";

// The name of page copy n: T + the number in three digits + ".wmf". Past 999
// the number simply grows a digit (T1000.wmf), so no page of a long run is
// lost; the description file lists those names like the others.
std::string copy_name(int n) { return fmt::format("{}{:03d}.wmf", base_name(), n); }

// Open, close, delete, create, close, open again: the text file ends up empty
// and held open, whether or not it existed. The first open, its close and the
// delete may fail (there was no file); the create and the last open tell
// whether it worked (0), and the text file's LastError says why not.
int open_empty(TextFile& f) {
  f.Open(Access::ReadWrite, Share::DenyWrite);
  f.Close();
  f.Remove();
  if (const int rc = f.Create(); rc != 0) return rc;
  f.Close();
  return f.Open(Access::ReadWrite, Share::DenyWrite);
}

// The consecutive of the page at place i of the queue (UTF-8); unknown when
// the run did not note it.
std::string invoice_of_page(const RunOutcome& o, size_t i, std::string_view unknown = "") {
  return i < o.invoices.pages() ? to_utf8(rtrim(o.page_invoice(i))) : std::string(unknown);
}

// Writes the description file under temporary, the name its batch staged
// it under: its first line, then the name of every copy numbered in numbers.
// False when a write fails, with the text file's error in *st.
bool write_description_file(TextFile& f, const std::string& temporary, const std::vector<int>& numbers, Status* st) {
  f.SetName(temporary);
  int rc = open_empty(f);
  if (rc == 0) {
    f.STRING = kDescriptionHeader;
    rc = f.Add();
    for (size_t i = 0; i < numbers.size() && rc == 0; ++i) {
      f.STRING = copy_name(numbers[i]);
      rc = f.Add();
    }
    const int closed = f.Close();  // on the disk once closed
    if (rc == 0) rc = closed;
  }
  if (rc != 0) *st = f.LastError();
  return rc == 0;
}

// The print job handed to the report: prints through the host's job and puts
// the outcome where the host reads it (a failed print among the problems, which
// the host reports), so a failed print is never silent.
class PrintRequest final : public PrintJob {
 public:
  explicit PrintRequest(Host& h) : h_(h) {
    printer_name = h.print_job->printer_name;
    print_to_file = h.print_job->print_to_file;
    file_name = h.print_job->file_name;
    copies = h.print_job->copies;
  }
  Status Print(const PreviewQueue& pages) override { return Done(h_.print_job->Print(pages)); }
  Status PrintFromDraft(const PreviewQueue& pages, std::unique_ptr<PrintDraft> draft) override {
    return Done(h_.print_job->PrintFromDraft(pages, std::move(draft)));
  }

 private:
  Status Done(const Status& s) {
    PrintJob& job = *h_.print_job;
    if (!s.ok()) {
      h_.outcome.problems.push_back(trf("printing failed: {}", s.message()) +
                                    (job.print_to_file ? file_advice(s.code(), N_("pass another --tmpfile")) : ""));
      return s;
    }
    h_.outcome.printed = true;
    if (job.print_to_file) h_.outcome.files.push_back(job.file_name);
    return s;
  }

  Host& h_;
};

// The title of the print file: the invoices requested, by consecutive (the
// first five, then the last one and how many there are).
std::string print_title(const QGCIGQueue& queue) {
  const int n = queue.Records();
  std::string title = n == 1 ? "Factura de venta " : "Facturas de venta ";
  for (int i = 1; i <= n; ++i) {
    if (i > 5 && i < n) {
      if (i == 6) title += ", \u2026";
      continue;
    }
    if (i > 1) title += ", ";
    title += to_utf8(rtrim(queue.Peek(i)));
  }
  if (n > 6) title += " (" + std::to_string(n) + ")";
  return title;
}

// The two display options of the preview that the run switches on.
constexpr int kPreviewOptionA = 1;
constexpr int kPreviewOptionB = 2;

}  // namespace

// Disk routing for "Disco" (letter case counting), and the copies for every
// destination. The settings stay as set after the run.
void Run::SetUpPrintJob() {
  if (h.print_job == nullptr) return;
  PrintJob& job = *h.print_job;
  if (destination() == Destination::Disco) {
    KRD.SAVPRINTER = from_utf8(job.printer_name);
    job.printer_name = to_utf8(KRD.GENPRINT.view());
    job.print_to_file = true;
    job.file_name = to_utf8(base_name());
  }
  job.copies = KRD.NCOPIAS;
  job.title = print_title(GLO.QGCIG);
}

// The marker file T.krt of "Archivo": empty, held open until CloseMarkerFile.
void Run::CreateMarkerFile() {
  if (destination() != Destination::Archivo || h.ASC4 == nullptr) return;
  TextFile& f = *h.ASC4;
  f.SetName(to_utf8(base_name() + ".krt"));
  if (open_empty(f) == 0) {
    h.outcome.files.push_back(f.Name());
    return;
  }
  const Status& st = f.LastError();
  h.outcome.problems.push_back(trf("marker file {} not created: {}", f.Name(), st.message()) +
                               file_advice(st.code(), N_("pass another --tmpfile")));
}

// One run per output base: a run that writes files under T holds the lock
// T.lock from here to its end, taken without waiting. Refused: the run stops
// before writing anything and tells the host (false). A lock that cannot be
// made at all (the folder missing or read-only) guards nothing there is to
// guard: the run goes on and its writes report what fails. Any other failure
// (a link planted under the lock's name) stops the run like a held lock.
bool Run::LockOutput() {
  if (destination() == Destination::Other) return true;
  FileSystem& fs = h.files != nullptr ? *h.files : default_file_system();
  const std::string T = to_utf8(base_name());
  const Status st = fs.LockPath(T + ".lock", &output_lock);
  if (st.ok()) return true;
  switch (st.code()) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EROFS: return true;
    case EWOULDBLOCK:
      h.outcome.error =
          trf("{}: in use by another run ({}.lock is held); wait for it to end or pass another --tmpfile", T, T);
      return false;
    default:
      h.outcome.error = trf("{}: the run's lock cannot be taken: {}", T, st.message()) +
                        file_advice(st.code(), N_("pass another --tmpfile"));
      return false;
  }
}

void Run::SetReportAppearance() {
  // The files of the run wait under temporary names until they are put in
  // place together (PutFilesInPlace, or the host's own step).
  if (h.placement != nullptr) {
    placement = h.placement;
  } else {
    own_placement = std::make_unique<FileBatch>(h.files != nullptr ? *h.files : default_file_system());
    placement = own_placement.get();
  }
  if (h.print_job != nullptr) h.print_job->placement = placement;
  // The page images of an export become its copies by renaming.
  if (destination() == Destination::MetaFile) report->StorePagesBeside(to_utf8(base_name()) + ".pages-");
  if (KRD.SLCFONT != 0) {
    const int n = report->ControlCount();
    for (int c = 1; c <= n; ++c)
      report->SetControlFont(c, KRD.TYPEFACE.trimmed(), KRD.FONTSIZE, KRD.FONTCOLOR, KRD.FONTSTYLE);
  }
  if (KRD.LANDSCAPE != 0) report->SetLandscape(true);
  report->DeliverTo(&preview_queue);
  // A print file or a printer: the print data is made with the pages, so
  // that the preview's "print" finds it done (and "close" drops it).
  if (destination() == Destination::Disco || destination() == Destination::Other) report->DraftPrint(h.print_job);
  // A preview answered without anyone looking and no export: nothing reads
  // the page images but the print.
  if (destination() != Destination::MetaFile && !preview->ShowsPages()) report->PageImagesUnread();
}

void Run::DeliverPages() {
  // The export of "MetaFile", before the preview, so it does not depend on
  // whether the user prints.
  PageCount = 0;
  if (destination() == Destination::MetaFile && h.ASC4 != nullptr) ExportPages();

  // The preview.
  preview->Init(preview_queue);
  preview->SetOption(kPreviewOptionA, 1);
  preview->SetOption(kPreviewOptionB, 1);
  print_requested = preview->Display(0, 1, 1, 1);
  preview->Kill();

  // The print request: the pages go to the print job when the report closes.
  if (print_requested != 0 && h.print_job != nullptr) {
    print_request = std::make_shared<PrintRequest>(h);
    report->PrintOnClose(print_request.get());
  }
}

// The page copies and then the description file, listing the copies staged
// and no other, are staged under temporary names, to be put in place with
// the run's other files in one step (the description among the last), so
// that a description never lists a copy that is not its run's. The report's
// own pages are staged by handing over their files (renamed into place, not
// copied). Every copy or file that fails is among the problems, with the
// page and its invoice; a copy that fails keeps its number, so that number n
// is always the nth page. A description that cannot be written takes the
// copies with it: the earlier files stay as they were.
void Run::ExportPages() {
  TextFile& f = *h.ASC4;
  FileBatch& batch = *placement;
  struct Staged {
    std::string copy;
    PageStore* store = nullptr;  // the page file handed over by the store, or null
    int number = 0;
  };
  std::vector<Staged> staged;
  std::vector<int> numbers;  // of the copies staged
  std::string bytes;
  bool folder_after = false;  // the store's folder goes after the batch
  const size_t pages = preview_queue.size();
  for (size_t i = 0; i < pages; ++i) {
    std::string_view page = preview_queue[i].trimmed();
    if (page.size() > 254) page = page.substr(0, 254);
    int number = 0;
    if (PageStore* store = PageStore::Of(page, &number); store != nullptr && store->Has(number)) {
      if (store->Size(number) == 0) continue;
      ++PageCount;
      const std::string copy = to_utf8(copy_name(PageCount));
      Status st;
      const std::string file = store->FileOf(number);
      if (!file.empty() && !store->HandedOver(number)) {
        batch.Take(file, copy);
        store->HandOver(number);
        if (!folder_after) batch.RemoveAfter(store->folder());
        folder_after = true;
        staged.push_back({copy, store, number});
      } else if (st = store->Read(number, &bytes); st.ok() && (st = batch.Write(bytes, copy)).ok()) {
        staged.push_back({copy});
      }
      if (st.ok())
        numbers.push_back(PageCount);
      else
        PageNotExported(PageCount, i, st, N_("page"), N_("pass another --tmpfile"));
      continue;
    }
    f.SetName(page);  // the queue holds the names as the file system has them
    if (f.Open(Access::ReadOnly, Share::DenyAll) != 0) {  // left out, without a gap, but said
      PageNotExported(static_cast<int>(i + 1), i, f.LastError(), N_("page image"), "");
      f.Close();
      continue;
    }
    if (f.Bytes() == 0) {
      f.Close();
      continue;
    }
    f.Close();
    ++PageCount;
    const std::string copy = to_utf8(copy_name(PageCount));
    if (Status st = batch.Copy(f.Name(), copy); st.ok()) {
      staged.push_back({copy});
      numbers.push_back(PageCount);
    } else {
      PageNotExported(PageCount, i, st, N_("page"), N_("pass another --tmpfile"));
    }
  }
  if (staged.empty()) return;

  const std::string description = to_utf8(base_name() + ".wkr");
  Status st;
  if (write_description_file(f, batch.Stage(description, /*last=*/true), numbers, &st)) {
    for (const Staged& s : staged) h.outcome.files.push_back(s.copy);
    h.outcome.files.push_back(description);
    return;
  }
  st = st.ok() ? Status::Error(trf("{}: not written", description)) : error_of(description, st);
  batch.Drop(description);
  for (const Staged& s : staged) {
    batch.Drop(s.copy);
    if (s.store != nullptr) s.store->TakeBack(s.number);
  }
  h.outcome.problems.push_back(trf("description file {} not written: {}; no page was exported", description,
                                   st.message()) +
                               file_advice(st.code(), N_("pass another --tmpfile")));
}

// The run's own batch, when the host has none: its files go in place now,
// all or none. The summary's list of files and the print's outcome follow.
void Run::PutFilesInPlace() {
  if (h.print_job != nullptr) h.print_job->placement = nullptr;
  if (!own_placement) return;
  const std::vector<std::string> targets = own_placement->Targets();
  const FileBatch::Committed c = own_placement->Commit();
  own_placement.reset();
  placement = nullptr;
  if (const std::string line = FileBatch::Problem(c); !line.empty()) h.outcome.problems.push_back(line);
  if (c.placed) return;
  auto& files = h.outcome.files;
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const std::string& f) {
                               return std::find(targets.begin(), targets.end(), f) != targets.end();
                             }),
              files.end());
  if (h.print_job != nullptr && h.print_job->print_to_file) h.outcome.printed = false;
}

// One line for a page copy that failed: its number, its invoice, the cause;
// the invoice's own entry says it too. page is the page's place in the queue
// (the copy's number n skips empty pages).
void Run::PageNotExported(int n, size_t page, const Status& st, std::string_view what,
                            std::string_view elsewhere) {
  std::string invoice;
  if (page < h.outcome.invoices.pages()) invoice = trf(" (invoice {})", invoice_of_page(h.outcome, page));
  const std::string line = trf("{} {}{} not exported: {}", tr(std::string(what).c_str()), n, invoice, st.message());
  h.outcome.problems.push_back(line + file_advice(st.code(), elsewhere));
  h.outcome.invoices.AddProblem(h.outcome.invoices.OfPage(page), line);
}

// The pages the report could not write are in no queue, export or print: each
// invoice they belong to counts them out and says why, the host hears of them
// in one line, and the print, if any, does not count as the whole run's.
void Run::ReportPageLosses() {
  const Report::LostPages lost = report->Lost();
  if (lost.count > 0) {
    const int first = lost.first, last = lost.first + lost.count - 1;
    auto invoice_of = [&](int page) { return invoice_of_page(h.outcome, static_cast<size_t>(page - 1), "?"); };
    const std::string which =
        lost.count == 1 ? trf("page {} (invoice {})", first, invoice_of(first))
                        : trf("pages {} to {} (invoices {} to {})", first, last, invoice_of(first), invoice_of(last));
    // The pages of an export are kept beside its copies, the others in TMPDIR.
    const bool beside = destination() == Destination::MetaFile &&
                        lost.status.message().starts_with(to_utf8(base_name()) + ".pages-");
    h.outcome.problems.push_back(
        trf("{} not printed, the page images could not be written: {}", which, lost.status.message()) +
        file_advice(lost.status.code(), beside ? N_("pass another --tmpfile") : N_("set TMPDIR to a folder with room")));
    // The lost pages, [first - 1, last) as places in the queue, counted out
    // of each invoice they belong to.
    const size_t keep = static_cast<size_t>(first - 1);
    h.outcome.invoices.DropPagesFrom(keep, [&](size_t entry, int out) {
      h.outcome.invoices.AddProblem(entry, trf("{} page(s) not written: {}", out, lost.status.message()));
    });
    if (h.outcome.pages.size() > keep) h.outcome.pages.resize(keep);
    h.outcome.printed = false;
  }
  if (const Status st = report->KeepStatus(); !st.ok())
    h.outcome.problems.push_back(trf("page images not kept: {}", st.message()) +
                                 file_advice(st.code(), N_("pass another --keep-pages")));
}

void Run::CloseMarkerFile() {
  if (destination() == Destination::Archivo && h.ASC4 != nullptr) h.ASC4->Close();
}

}  // namespace ech35
