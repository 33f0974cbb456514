// What the host makes of a run for its caller, once ECH35 has returned: the
// summary (JSON), one line for every failure outside the module's own rules,
// and how the run ended.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "host/host.h"
#include "platform/worker.h"

namespace ech35 {

class DataModule;
class FileSystem;
class AtomicFile;
class FileBatch;

// How a run ended for its caller.
enum class RunEnd {
  Delivered,    // GLOBALRESPONSE 1 and everything asked for was done
  Refused,      // GLOBALRESPONSE 2: refused (no permission) or abandoned
  Undelivered,  // GLOBALRESPONSE 1, but something asked for did not happen
};

// The run's problems: its own, then those of the data module that none of
// them already tells (the run quotes the data module's text of a failed read,
// so that one failure is one line). Each is printable (base/cp1252.h): the
// texts from the database, the request and the command line in it are
// escaped, so a line is valid UTF-8 without control characters, on stderr
// and in the summary alike.
std::vector<std::string> run_problems(const Host& h, const DataModule& dm);

// An entry of the summary's page list and of its invoice list, as the whole
// summary shows it (two levels in): the same text as the JSON library's
// dump(2) of the entry, without building the entry as a JSON value.
std::string summary_page_entry(const PageFields& page, std::string_view invoice);
std::string summary_invoice_entry(const RunOutcome::Invoice& inv);

// The pages of a summary, written as the pages are printed into a temporary
// file beside the summary (so that a run's memory does not grow with them),
// each entry exactly as the whole summary shows it; the summary is made of
// it at the end. The temporary file goes with this object.
class SummaryPages {
 public:
  SummaryPages(FileSystem& fs, const std::string& summary_path);
  ~SummaryPages();
  SummaryPages(const SummaryPages&) = delete;
  SummaryPages& operator=(const SummaryPages&) = delete;

  // One page: its bound values and its invoice consecutive (Windows-1252).
  void Add(const PageFields& page, std::string_view invoice);
  size_t count() const { return count_; }
  // Only the first n pages stay in the summary (those after were lost).
  void Truncate(size_t n);
  // The entries written, separated as the summary separates them, given to
  // out piece by piece; the first failure of writing or reading them.
  Status ReadBack(const std::function<Status(std::string_view)>& out);
  // Removes the temporary file (report_run does, once the summary is made).
  void Discard();

 private:
  FileSystem& fs_;
  std::unique_ptr<AtomicFile> part_;
  // Written on the writer's thread; read after it has drained.
  Status status_;
  size_t count_ = 0;
  size_t last_bytes_ = 0;  // the texts of the page added last
  uint64_t written_ = 0;   // the entries' bytes in the file
  bool truncated_ = false;  // only the first count_ entries are read back
  Worker writer_{8, "ech35-summary"};  // last: its thread stops first
};

// The outcome as the summary file holds it; without "pages" and "invoices"
// when they are streamed (with_pages false: write_summary writes them entry
// by entry).
nlohmann::json run_summary(const Host& h, const DataModule& dm, bool with_pages = true);

// Writes the summary through an AtomicFile: the file holds the whole summary,
// or is as it was. pages (and invoices): the lists written entry by entry
// where the summary shows them, for a summary made without them. staged: the
// summary is staged there, among the last, instead of put in place.
Status write_summary(FileSystem& fs, const std::string& path, const nlohmann::json& summary,
                     SummaryPages* pages = nullptr, const RunOutcome::Invoices* invoices = nullptr,
                     FileBatch* staged = nullptr);

// The one line of a run stopped by a signal: what is on the disk. The run's
// files go in place in one step that a signal waits for (platform/file_batch.h),
// so either they are all there (placed) or none is.
std::string interrupted_line(int signal, bool placed);

struct RunReport {
  RunEnd end = RunEnd::Delivered;
  // One line per failure (UTF-8), naming the invoice or file, the cause and
  // what to do: the run's problems, the data module's backend problems, a
  // summary that could not be written.
  std::vector<std::string> failures;
  // The run's files (and the summary) are in place: false when the step
  // that puts them there failed, and nothing of the run is on the disk.
  bool placed = true;
};

// The report of the run on h; summary_path: where the summary goes ("" none);
// pages: the summary's pages when they were streamed. With h.placement, the
// summary is staged there and everything staged is put in place together.
RunReport report_run(const Host& h, const DataModule& dm, FileSystem& fs, const std::string& summary_path,
                     SummaryPages* pages = nullptr);

}  // namespace ech35
