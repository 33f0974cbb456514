// The report engine as its users see it: a report built from a definition,
// whose detail band is printed on demand, one print one page; finished pages
// are page-image files (Windows metafiles) whose names go into a page queue.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/index_iterator.h"
#include "base/status.h"
#include "base/text.h"
#include "report/report_definition.h"

namespace ech35 {

class PrintJob;
class FileSystem;

// The queue of page-image names (one FILENAME field of 256 characters each),
// as the file system and read_page_image (platform/page_store.h) name them,
// UTF-8. Kept compact: the names of a store's consecutive pages (PREFIX +
// "page00001.wmf", "page00002.wmf", ...) are held as one run, so that the
// queue of a long run takes no memory per page. An entry reads as its
// 256-character field, by value.
class PreviewQueue {
 public:
  PreviewQueue() = default;
  PreviewQueue(std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) push_back(n);
  }
  // count entries of one name.
  PreviewQueue(size_t count, const String<256>& name) {
    for (size_t i = 0; i < count; ++i) push_back(name.trimmed());
  }
  // A list of names is a queue of them.
  PreviewQueue(const std::vector<std::string>& names) {
    for (const auto& n : names) push_back(n);
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  String<256> operator[](size_t i) const;
  void push_back(std::string_view name);
  void emplace_back(std::string_view name) { push_back(name); }
  // The first n entries stay (n at most size()).
  void resize(size_t n);
  // Entry i without its trailing blanks, and every entry so.
  std::string name(size_t i) const { return std::string((*this)[i].trimmed()); }
  std::vector<std::string> names() const;
  // The queue without its blank entries.
  PreviewQueue NonBlank() const;
  void clear() {
    segments_.clear();
    size_ = 0;
  }
  void reserve(size_t) {}

  using const_iterator = IndexIterator<PreviewQueue, String<256>>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  // count names from start on: prefix + "page" + five digits from first +
  // ".wmf" (numbered), or prefix itself (count 1).
  struct Segment {
    std::string prefix;
    size_t start = 0;
    size_t count = 0;
    int first = 0;  // 0: not numbered
  };
  std::vector<Segment> segments_;
  size_t size_ = 0;
};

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
  // Nobody but the print job will read the page images: no preview shows
  // them and nothing exports them. A report whose print draft (DraftPrint)
  // gives the print by itself then names its pages in the queue without
  // writing their images; the print, the queue's length and the bound values
  // stay as they are.
  virtual void PageImagesUnread() {}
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
