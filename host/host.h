// What the host gives the module on the calling thread: GLOBALREQUEST,
// GLOBALRESPONSE, the record buffers, the data module over them, the service
// libraries and the platform's services. The host (the ech35 command, or a
// test in its place) installs them before it calls ECH35.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/index_iterator.h"
#include "base/text_list.h"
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
  // The entries of the request queue the run visited, in queue order, kept
  // in a few words however long the run: an entry's consecutive is not
  // copied but read from the queue's entries as the run found them (entry i
  // is the queue's entry i + 1), alike counts are kept as one run of
  // entries, and only problems as texts.
  // The pages run through the entries in queue order: page p belongs to the
  // entry whose pages it falls among.
  class Invoices {
   public:
    // The queue's entries the consecutives are read from (none: "").
    void ReadFrom(std::shared_ptr<const TextList> queue) { queue_ = std::move(queue); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Entry i as the run left it (its consecutive from the queue).
    Invoice operator[](size_t i) const;
    // The consecutive of entry i, as the queue's record buffer holds it.
    std::string Consecutive(size_t i) const;
    // Appends the entry at the next place of the queue; inv.consecutive is
    // not kept (it is the queue's).
    void push_back(const Invoice& inv);
    // Later word on entry i: one more problem (none for i >= size()).
    void AddProblem(size_t i, std::string problem);
    // The pages from page from (from 0) on are gone: each entry they
    // belonged to counts them out, and lost(entry, pages) is told of it, in
    // queue order.
    void DropPagesFrom(size_t from, const std::function<void(size_t, int)>& lost);
    // The pages of every entry, and the entries without a page.
    size_t pages() const { return pages_; }
    size_t without_pages() const { return without_pages_; }
    // The entry that page p (from 0) belongs to; size() when none does.
    size_t OfPage(size_t p) const;

    using const_iterator = IndexIterator<Invoices, Invoice>;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

   private:
    // count entries from place start (and pages from first_page on) with
    // the same rows and pages each.
    struct Span {
      size_t start = 0;
      size_t count = 0;
      size_t first_page = 0;
      int rows = 0;
      int pages = 0;
    };
    // The span of entry i; i < size().
    size_t SpanOf(size_t i) const;
    // Splits spans so that entry i has a span of its own; its index.
    size_t Isolate(size_t i);
    void Recount();
    std::shared_ptr<const TextList> queue_;
    std::vector<Span> spans_;
    std::map<size_t, std::vector<std::string>> problems_;  // by place, the few entries that have any
    size_t size_ = 0;
    size_t pages_ = 0;
    size_t without_pages_ = 0;
  };
  Invoices invoices;
  std::vector<PageFields> pages;       // every page, in order
  // The consecutive of the invoice of page p (from 0), Windows-1252; "" for
  // a page of no entry.
  std::string page_invoice(size_t p) const;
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
