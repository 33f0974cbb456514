// The report engine: a report built from a ReportDefinition whose detail band
// is laid out into the page model on every print, one print one page. A
// finished page is stored as a WMF page image in the engine's page store
// (platform/page_store.h: a spool without a name in TMPDIR, or files in a
// private folder beside the files the pages are to become) and its name
// appended to the page queue; the store goes when the report is closed (its
// pages are written into ReportOptions::keep_pages_dir first when asked).
//
// A page whose file cannot be written (no folder, a failed write, a full
// disk) is never passed on incomplete: its file is removed, and it and every
// page after it are counted lost (Lost()); the pages before it stay whole.
//
// Page images are stored, and the store removed at the close, on a thread of
// the engine's own fed by a bounded queue, so that the next page is laid out
// while the last one is stored. The queue names a page as soon as it is
// finished; EndPage and Close wait for the writes, and a page that could not
// be written is then taken out of the queue with every page after it.
//
// With a print draft (DraftPrint: the destination prints to a file or a
// printer), every finished page also goes to the print job's draft as it
// comes; at the close it is completed when the pages are printed, and
// dropped when they are not. When nobody else reads the pages
// (PageImagesUnread) and the draft alone makes the print (one copy, no pages
// to keep), no page image is written at all: the queue names pages that
// never are, and nothing goes to TMPDIR.
//
// Only the page being built is held in memory (and the few finished pages
// that wait in the queues): finished pages live in the store, so memory
// does not grow with the number of pages (beyond their places in the store,
// their names in the queue and the bound values Pages() keeps).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "page/fonts.h"
#include "page/page_model.h"
#include "report/print_job.h"
#include "report/report.h"
#include "platform/page_store.h"
#include "platform/worker.h"

namespace ech35 {

class ReportEngine final : public Report {
 public:
  ReportEngine(ReportDefinition def, ReportOptions options);
  ~ReportEngine() override;
  ReportEngine(ReportEngine&&) = delete;  // its threads hold on to it

  void Open() override;
  void PrintDetail() override;
  void SetImage(std::string_view control, std::string_view file) override;
  int ControlCount() const override;
  void SetControlFont(int control, std::string_view face, int points, int color, int style) override;
  void SetLandscape(bool on) override;
  void DeliverTo(PreviewQueue* queue) override;
  void StorePagesBeside(const std::string& prefix) override { pages_beside_ = prefix; }
  void EndPage() override;
  void PrintOnClose(PrintJob* job) override;
  void DraftPrint(PrintJob* job) override;
  void PageImagesUnread() override { images_unread_ = true; }
  void Close() override;
  const std::vector<PageFields>& Pages() const override;
  Status PrintStatus() const override { return print_status_; }
  LostPages Lost() const override { return lost_; }
  Status KeepStatus() const override { return keep_status_; }

  // The display list of the page printed last (for tests and tools).
  const Page& LastPage() const { return pending_ || !last_ ? *page_ : *last_; }
  // The names of the pages stored so far and not yet removed (when no image
  // is written, of every page named).
  const std::vector<std::string>& PageFiles() const;

 private:
  struct ControlState {
    PageFont font;
    const FontFace* face = nullptr;
    std::string image_file;
    // Of the face at the font's height, reckoned when the font is set.
    int line_height = 0;
    int ascent = 0;
    int text_width = 0;  // of the control's own text (texts and captions)
    // A text area's text as last wrapped, at its width, and its lines (start
    // and length in it): a text that comes again (a company's fixed legal
    // text, on every page) is not wrapped again.
    std::string wrapped;
    int wrapped_width = -1;  // -1: nothing wrapped at this font
    std::vector<std::pair<uint32_t, uint32_t>> wrapped_lines;
  };
  struct Numbered {
    int band;
    int control;  // -1: the band itself
  };

  void Resolve(ControlState& s, const ControlDef& c, const FontSpec& f);
  void LayoutBand(size_t band, int ox, int oy, PageFields* fields);
  void LayoutControl(const ControlDef& c, ControlState& s, int ox, int oy, PageFields* fields);
  // The lines of a text area (into lines_), wrapped again only when its text
  // or width changed.
  void WrapArea(ControlState& s, std::string_view shown, int width);
  void Text(Align align, bool opaque, const ControlState& s, const PageRect& r, std::string_view text, bool clip);
  // The next op of the page being laid out, written over the one the page
  // held there before (when of the same kind) so that its memory serves again.
  template <typename T>
  T& NewOp();
  TextRun& NewText(const PageFont& font);
  void AddField(PageFields& fields, const std::string& name, std::string_view shown);
  void FinishPage();
  Status OpenStore();
  // Whether the pages' images are to be written (decided at the first page).
  bool ImagesWanted() const;
  // Waits for the page writes; a failed one becomes the first lost page.
  void Settle();
  std::vector<std::string> FilePaths() const;
  void RemoveFiles();
  void RemoveFilesNow();
  Status KeepPages();

  ReportDefinition def_;
  ReportOptions options_;
  std::vector<std::vector<ControlState>> state_;  // per band, per control
  std::vector<Numbered> numbering_;
  bool landscape_ = false;
  bool open_ = false;
  bool pending_ = false;  // page_ holds a printed page not yet written
  PreviewQueue* queue_ = nullptr;
  PrintJob* job_ = nullptr;
  Status print_status_;
  Status keep_status_;
  LostPages lost_;
  FileSystem& fs_;
  // Finished pages come back here when the last of their readers lets go.
  std::shared_ptr<PagePool> pages_pool_ = std::make_shared<PagePool>();
  std::unique_ptr<Page> page_ = pages_pool_->Take();  // the page being laid out
  size_t ops_ = 0;                                     // of page_, laid out so far
  std::string format_buf_;                             // an amount's or a date's text
  std::vector<std::string_view> lines_;                // of a text area (views of its wrapped text)
  PageFields fields_;                                  // given to page_fields
  size_t fields_used_ = 0;
  std::string pages_beside_;           // see StorePagesBeside
  std::unique_ptr<PageStore> store_;  // made with the first page
  mutable std::vector<std::string> page_files_;  // for PageFiles()
  int page_number_ = 0;
  std::vector<PageFields> pages_;
  std::shared_ptr<const Page> last_;  // the page finished last
  size_t queued_ = 0;                 // entries this engine put in queue_
  std::unique_ptr<PrintDraft> draft_;
  int draft_copies_ = 1;       // of the job the draft was made for
  bool images_unread_ = false;  // see PageImagesUnread
  int images_ = -1;             // -1 not decided yet, else whether images are written
  std::string unwritten_prefix_;  // the names of the pages not written
  // Set by the writer's thread, read after Settle's wait.
  int write_failed_page_ = 0;
  Status write_failure_;
  std::unique_ptr<Worker> writer_;  // last: its thread stops before the rest goes
};

// The same lines, as pieces of text (lines is cleared first).
void wrap_lines(std::string_view text, const FontFace& face, int height, int width,
                std::vector<std::string_view>& lines);

// Splits a Windows-1252 text into the lines that fit width at the font's
// height: breaks at blanks, at line ends, and inside a word longer than a line.
std::vector<std::string> wrap_text(std::string_view text, const FontFace& face, int height, int width);

}  // namespace ech35
