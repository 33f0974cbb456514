// The report engine: layout of the detail band into the page model, page
// files, delivery into the page queue and printing at the close.
#include "report/report_engine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/file_batch.h"
#include "platform/file_system.h"
#include "page/images.h"
#include "report/print_job.h"
#include "render/pdf_writer_deflate.h"
#include "render/wmf.h"

namespace ech35 {
namespace {

constexpr int kGroupCaptionInset = 80;  // caption of a framed group, from its left edge
constexpr int kGroupCaptionPad = 20;    // blank around the caption

int round_int(double v) { return static_cast<int>(std::lround(v)); }

// The number of characters a display format shows at most.
int format_length(const ControlDef& c, size_t value_length) {
  switch (c.format) {
    case DisplayFormat::Text: return c.length;
    case DisplayFormat::Amount: return 18;
    case DisplayFormat::Date: return 10;
    case DisplayFormat::None: return static_cast<int>(value_length);
  }
  return 0;
}

// a == b, compared in place: a page's texts and faces' names are short, and
// a call to memcmp costs more than comparing them.
bool same_string(const std::string& a, std::string_view b) {
  return a.size() == b.size() && pdf::same_bytes(a.data(), b.data(), b.size());
}

void SetText(TextRun& t, std::string_view text) {
  if (!same_string(t.text, text)) t.text.assign(text);
}

std::string base_name(const std::string& p) { return p.substr(p.rfind('/') + 1); }

}  // namespace

void wrap_lines(std::string_view text, const FontFace& face, int height, int width,
                std::vector<std::string_view>& lines) {
  lines.clear();
  // The line being filled: text[ls, le). Its words follow one another in
  // the text with the blanks between them, so a line is a piece of it.
  size_t ls = 0, le = 0;
  double line_w = 0;
  auto adv = [&](char ch) { return face.advance[static_cast<unsigned char>(ch)] * height; };
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\r' || text[i] == '\n') {  // a line end in the text
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
      lines.push_back(text.substr(ls, le - ls));
      ls = le = i;
      line_w = 0;
      continue;
    }
    // The blanks before the next word, then the word.
    size_t j = i;
    while (j < text.size() && text[j] == ' ') ++j;
    const std::string_view blanks = text.substr(i, j - i);
    size_t k = j;
    while (k < text.size() && text[k] != ' ' && text[k] != '\r' && text[k] != '\n') ++k;
    const std::string_view word = text.substr(j, k - j);
    if (word.empty()) {  // trailing blanks
      i = k;
      continue;
    }
    const bool empty = le == ls;
    const double bw = empty ? 0 : face.width(blanks, height);
    const double ww = face.width(word, height);
    if (!empty && line_w + bw + ww <= width) {
      le = k;  // the blanks and the word
      line_w += bw + ww;
      i = k;
      continue;
    }
    if (!empty) {
      lines.push_back(text.substr(ls, le - ls));
      line_w = 0;
    }
    // The word starts a line; a word longer than a line is broken where it
    // reaches the edge.
    size_t w0 = 0;
    while (w0 < word.size()) {
      size_t w1 = w0;
      double w = 0;
      while (w1 < word.size() && (w1 == w0 || w + adv(word[w1]) <= width)) w += adv(word[w1++]);
      if (w1 < word.size()) {
        lines.push_back(word.substr(w0, w1 - w0));
      } else {
        ls = j + w0;
        le = k;
        line_w = w;
      }
      w0 = w1;
    }
    i = k;
  }
  if (le != ls) lines.push_back(text.substr(ls, le - ls));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
}

std::vector<std::string> wrap_text(std::string_view text, const FontFace& face, int height, int width) {
  std::vector<std::string_view> views;
  wrap_lines(text, face, height, width, views);
  return {views.begin(), views.end()};
}

ReportEngine::ReportEngine(ReportDefinition def, ReportOptions options)
    : def_(std::move(def)),
      options_(std::move(options)),
      fs_(options_.files != nullptr ? *options_.files : default_file_system()) {
  state_.resize(def_.bands.size());
  for (size_t b = 0; b < def_.bands.size(); ++b) {
    numbering_.push_back({static_cast<int>(b), -1});
    state_[b].resize(def_.bands[b].controls.size());
    for (size_t i = 0; i < def_.bands[b].controls.size(); ++i) {
      const ControlDef& c = def_.bands[b].controls[i];
      Resolve(state_[b][i], c, c.has_font ? c.font : def_.default_font);
      numbering_.push_back({static_cast<int>(b), static_cast<int>(i)});
    }
  }
}

ReportEngine::~ReportEngine() {
  Settle();
  draft_.reset();
  RemoveFiles();
  if (writer_) writer_->Drain();
}

void ReportEngine::Resolve(ControlState& s, const ControlDef& c, const FontSpec& f) {
  s.font.face = f.face.empty() ? "Arial" : f.face;
  s.font.height = font_height_of_points(f.points > 0 ? f.points : 8);
  s.font.weight = f.weight > 0 ? f.weight : 400;
  s.font.color = f.color;
  s.face = &font_face(s.font.face, s.font.weight);
  s.line_height = s.face->line_height(s.font.height);
  s.ascent = s.face->ascent_of(s.font.height);
  const std::string_view own = c.kind == ControlKind::Group ? rtrim(c.text) : std::string_view(c.text);
  s.text_width = round_int(s.face->width(own, s.font.height));
  s.wrapped_width = -1;  // wrapped at another font
}

void ReportEngine::Open() { open_ = true; }

void ReportEngine::SetImage(std::string_view control, std::string_view file) {
  for (size_t b = 0; b < def_.bands.size(); ++b)
    for (size_t i = 0; i < def_.bands[b].controls.size(); ++i)
      if (def_.bands[b].controls[i].name == control) state_[b][i].image_file = std::string(file);
}

int ReportEngine::ControlCount() const { return static_cast<int>(numbering_.size()); }

void ReportEngine::SetControlFont(int control, std::string_view face, int points, int color, int style) {
  if (control < 1 || control > ControlCount()) return;
  const Numbered n = numbering_[static_cast<size_t>(control - 1)];
  if (n.control < 0) return;  // a band draws no text of its own
  ControlState& s = state_[static_cast<size_t>(n.band)][static_cast<size_t>(n.control)];
  const ControlDef& c = def_.bands[static_cast<size_t>(n.band)].controls[static_cast<size_t>(n.control)];
  FontSpec f;
  const std::string_view trimmed = rtrim(face);
  f.face = trimmed.empty() ? s.font.face : std::string(trimmed);
  f.points = points > 0 ? points : round_int(s.font.height * 72.0 / 1000.0);
  f.weight = (style & 0x0FFF) > 0 ? (style & 0x0FFF) : 400;
  f.color = color >= 0 ? color : s.font.color;
  Resolve(s, c, f);
}

void ReportEngine::SetLandscape(bool on) { landscape_ = on; }

void ReportEngine::DeliverTo(PreviewQueue* queue) { queue_ = queue; }

void ReportEngine::PrintOnClose(PrintJob* job) { job_ = job; }

const std::vector<PageFields>& ReportEngine::Pages() const { return pages_; }

void ReportEngine::PrintDetail() {
  if (pending_) FinishPage();
  open_ = true;
  Page& page = *page_;
  page.width = landscape_ ? def_.paper_h : def_.paper_w;
  page.height = landscape_ ? def_.paper_w : def_.paper_h;
  ops_ = 0;
  // With a page_fields callback the values are handed over and the same
  // entries serve the next page; for Pages() every page keeps its own.
  const bool streamed = options_.record_fields && options_.page_fields;
  PageFields kept;
  PageFields* fields = nullptr;
  if (streamed) {
    fields = &fields_;
  } else if (options_.record_fields) {
    kept.fields.reserve(pages_.empty() ? 0 : pages_.back().fields.size());
    fields = &kept;
  }
  fields_used_ = 0;
  for (size_t b = 0; b < def_.bands.size(); ++b) {
    const BandDef& band = def_.bands[b];
    if (band.kind == BandKind::PageHeader) LayoutBand(b, band.x, band.y, nullptr);
    if (band.kind == BandKind::Detail) LayoutBand(b, def_.body_x + band.x, def_.body_y + band.y, fields);
  }
  page.ops.resize(ops_);  // what the page laid out here before has no more ops
  // Landscape: the sheet turns, and the portrait form is drawn on it scaled
  // to fit, centred, so that every control still prints.
  if (landscape_) fit_page(page, def_.paper_w, def_.paper_h);
  if (fields != nullptr) fields->fields.resize(fields_used_);
  if (streamed) {
    options_.page_fields(fields_);
  } else if (options_.record_fields) {
    pages_.push_back(std::move(kept));
  }
  pending_ = true;
}

void ReportEngine::LayoutBand(size_t b, int ox, int oy, PageFields* fields) {
  const BandDef& band = def_.bands[b];
  for (size_t i = 0; i < band.controls.size(); ++i) LayoutControl(band.controls[i], state_[b][i], ox, oy, fields);
}

void ReportEngine::AddField(PageFields& fields, const std::string& name, std::string_view shown) {
  auto& f = fields.fields;
  if (fields_used_ < f.size()) {
    f[fields_used_].first.assign(name);
    f[fields_used_].second.assign(shown);
  } else {
    f.emplace_back(name, shown);
  }
  ++fields_used_;
}

template <typename T>
T& ReportEngine::NewOp() {
  auto& ops = page_->ops;
  if (ops_ < ops.size()) {
    PageOp& op = ops[ops_++];
    if (auto* t = std::get_if<T>(&op)) return *t;
    return op.emplace<T>();
  }
  ++ops_;
  return std::get<T>(ops.emplace_back(std::in_place_type<T>));
}

TextRun& ReportEngine::NewText(const PageFont& font) {
  // Every member set again (the text by the caller): the run may hold one of
  // a page gone before, whose texts' memory it reuses.
  TextRun& t = NewOp<TextRun>();
  // A run written over holds mostly the same control's font, and a fixed
  // text its very text: comparing costs less than copying again.
  if (!same_string(t.font.face, font.face)) t.font.face = font.face;
  t.font.height = font.height;
  t.font.weight = font.weight;
  t.font.color = font.color;
  t.x = 0;
  t.baseline = 0;
  t.anchor = TextAnchor::Left;
  t.opaque = false;
  t.clipped = false;
  t.box = {};
  return t;
}

void ReportEngine::Text(Align align, bool opaque, const ControlState& s, const PageRect& r, std::string_view text,
                        bool clip) {
  if (text.empty() && !opaque) return;
  TextRun& t = NewText(s.font);
  switch (align) {
    case Align::Left: t.x = r.x; t.anchor = TextAnchor::Left; break;
    case Align::Right: t.x = r.right() - kAlignInset; t.anchor = TextAnchor::Right; break;
    case Align::Centre: t.x = r.x + r.w / 2; t.anchor = TextAnchor::Centre; break;
  }
  t.baseline = r.y + s.ascent;
  t.opaque = opaque;
  t.clipped = clip;
  if (t.opaque || t.clipped) t.box = {r.x, r.y, r.w, r.h > s.line_height ? r.h : s.line_height};
  SetText(t, text);
}

void ReportEngine::WrapArea(ControlState& s, std::string_view shown, int width) {
  if (s.wrapped_width != width || std::string_view(s.wrapped) != shown) {
    wrap_lines(shown, *s.face, s.font.height, width, lines_);
    s.wrapped_lines.clear();
    for (std::string_view l : lines_)
      s.wrapped_lines.emplace_back(static_cast<uint32_t>(l.data() - shown.data()), static_cast<uint32_t>(l.size()));
    s.wrapped.assign(shown);
    s.wrapped_width = width;
  }
  lines_.clear();
  for (auto [at, n] : s.wrapped_lines) lines_.push_back(std::string_view(s.wrapped).substr(at, n));
}

void ReportEngine::LayoutControl(const ControlDef& c, ControlState& s, int ox, int oy, PageFields* fields) {
  const FontFace& face = *s.face;
  const int height = s.font.height;
  const int lh = s.line_height;
  PageRect r{ox + c.x, oy + c.y, c.w, c.h};
  if (r.h == kNatural) r.h = lh;
  switch (c.kind) {
    case ControlKind::Text: {
      if (r.w == kNatural) r.w = s.text_width;
      Text(c.align, c.opaque, s, r, rtrim(c.text), c.w != kNatural);
      break;
    }
    case ControlKind::Field: {
      const BoundValue v = c.bind ? c.bind() : BoundValue(std::string_view());
      const std::string_view shown = rtrim(format_value(c, v, format_buf_));
      if (fields != nullptr) AddField(*fields, c.name, shown);  // most runs keep no fields
      if (r.w == kNatural) r.w = round_int(face.avg_width * height * format_length(c, shown.size()));
      Text(c.align, c.opaque, s, r, shown, c.w != kNatural);
      break;
    }
    case ControlKind::TextArea: {
      const BoundValue v = c.bind ? c.bind() : BoundValue(std::string_view());
      const std::string_view shown = rtrim(format_value(c, v, format_buf_));
      if (fields != nullptr) AddField(*fields, c.name, shown);  // most runs keep no fields
      if (r.w == kNatural) r.w = round_int(face.width(shown, height));
      WrapArea(s, shown, r.w);
      // As many whole lines as the rectangle holds (at least one), cut at it.
      const size_t fit = static_cast<size_t>(lh > 0 && r.h / lh > 1 ? r.h / lh : 1);
      NewOp<ClipBegin>() = ClipBegin{r};
      if (c.opaque) {  // the whole area goes white before its lines
        TextRun& fill = NewText(s.font);
        fill.x = r.x;
        fill.baseline = r.y + s.ascent;
        fill.opaque = true;
        fill.box = r;
        fill.text.clear();
      }
      for (size_t i = 0; i < lines_.size() && i < fit; ++i)
        Text(c.align, false, s, {r.x, r.y + static_cast<int>(i) * lh, r.w, lh}, lines_[i], false);
      NewOp<ClipEnd>() = ClipEnd{};
      break;
    }
    case ControlKind::Box: {
      if (r.w == kNatural) r.w = 0;
      if (c.h == kNatural) r.h = 0;
      NewOp<RectOp>() = RectOp{r};
      break;
    }
    case ControlKind::Line: {
      LineOp l;
      l.x1 = r.x;
      l.y1 = r.y;
      l.x2 = r.x + (c.w == kNatural ? 0 : c.w);
      l.y2 = r.y + (c.h == kNatural ? 0 : c.h);
      NewOp<LineOp>() = l;
      break;
    }
    case ControlKind::Image: {
      if (s.image_file.empty() || r.w <= 0 || r.h <= 0) break;
      FittedPicture pic = load_picture(s.image_file, r);
      if (!pic.bitmap) break;  // unreadable, too large or not a picture: the rectangle stays blank
      if (pic.dest.w <= 0 || pic.dest.h <= 0) break;
      ImageOp& im = NewOp<ImageOp>();
      im.dest = pic.dest;
      im.bitmap = std::move(pic.bitmap);
      break;
    }
    case ControlKind::Group: {
      if (r.w == kNatural) r.w = 0;
      if (c.h == kNatural) r.h = lh;
      const int top = r.y + lh / 2;
      NewOp<RectOp>() = RectOp{{r.x, top, r.w, r.bottom() - top}};
      const std::string_view caption = rtrim(c.text);
      if (!caption.empty()) {
        TextRun& t = NewText(s.font);
        t.x = r.x + kGroupCaptionInset;
        t.baseline = r.y + s.ascent;
        t.opaque = true;
        t.box = {t.x - kGroupCaptionPad, r.y, s.text_width + 2 * kGroupCaptionPad, lh};
        SetText(t, caption);
      }
      break;
    }
  }
}

namespace {
// The folder of the pages' spool.
std::string spool_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  // A page's name must fit the queue's 255 characters.
  if (dir.size() + 48 > 255) dir = "/tmp";
  return dir;
}
}  // namespace

// The folder beside the pages' files to be when asked for and possible,
// else the spool in TMPDIR.
Status ReportEngine::OpenStore() {
  if (!pages_beside_.empty() && PageStore::Folder(fs_, pages_beside_, &store_).ok()) return Status::Ok();
  return PageStore::Spool(fs_, spool_dir(), &store_);
}

// The print draft alone reads the pages when nobody else does, it prints one
// copy (further copies replay the files) and no page is to be kept.
bool ReportEngine::ImagesWanted() const {
  return !images_unread_ || !draft_ || draft_copies_ > 1 || !options_.keep_pages_dir.empty() ||
         !pages_beside_.empty();
}

// Pages the writer's thread may hold besides the one being laid out.
constexpr size_t kWriteAhead = 16;

void ReportEngine::FinishPage() {
  pending_ = false;
  ++page_number_;
  last_ = pages_pool_->Share(std::move(page_));
  page_ = pages_pool_->Take();
  if (draft_) draft_->Add(last_);
  if (lost_.count > 0) {  // the pages after a lost one are lost too
    ++lost_.count;
    return;
  }
  if (images_ < 0) images_ = ImagesWanted() ? 1 : 0;
  if (images_ == 0) {
    // Named as a spool's page would be, never written: nobody reads it.
    if (unwritten_prefix_.empty()) unwritten_prefix_ = PageStore::SpoolPrefix(spool_dir());
    if (queue_ != nullptr) {
      queue_->emplace_back(PageStore::PageName(unwritten_prefix_, page_number_));
      ++queued_;
    }
    return;
  }
  if (!store_) {
    if (Status st = OpenStore(); !st.ok()) {
      lost_ = {page_number_, 1, st};
      return;
    }
  }
  if (!writer_) writer_ = std::make_unique<Worker>(kWriteAhead, "ech35-pages");
  writer_->Submit([this, page = last_, number = page_number_] {
    if (write_failed_page_ != 0) return;  // the pages after a lost one are not written
    if (Status s = store_->Add(number, write_wmf(*page)); !s.ok()) {
      write_failed_page_ = number;
      write_failure_ = s;
    }
  });
  if (queue_ != nullptr) {
    queue_->emplace_back(store_->Name(page_number_));
    ++queued_;
  }
}

// The pages written and not lost (after Settle).
std::vector<std::string> ReportEngine::FilePaths() const {
  std::vector<std::string> paths;
  if (images_ == 0) {  // named, not written
    for (int n = 1; n <= page_number_; ++n) paths.push_back(PageStore::PageName(unwritten_prefix_, n));
    return paths;
  }
  if (!store_) return paths;
  const int end = write_failed_page_ != 0 ? write_failed_page_ : page_number_ + 1;
  for (int n = store_->first_number(); n < end; ++n) paths.push_back(store_->Name(n));
  return paths;
}

const std::vector<std::string>& ReportEngine::PageFiles() const {
  page_files_ = FilePaths();
  return page_files_;
}

void ReportEngine::Settle() {
  if (!writer_) return;
  writer_->Drain();
  if (write_failed_page_ == 0 || lost_.count > 0) return;
  // The failed page and every page after it (none of them was written) leave
  // the engine's files and the queue.
  const size_t gone = static_cast<size_t>(page_number_ - write_failed_page_ + 1);
  store_->DropFrom(write_failed_page_);
  if (queue_ != nullptr) {
    const size_t q = std::min({gone, queued_, queue_->size()});
    queue_->resize(queue_->size() - q);
    queued_ -= q;
  }
  lost_ = {write_failed_page_, static_cast<int>(gone), write_failure_};
}

void ReportEngine::EndPage() {
  if (pending_) FinishPage();
  Settle();
}

void ReportEngine::DraftPrint(PrintJob* job) {
  draft_ = job != nullptr ? job->Draft() : nullptr;
  draft_copies_ = job != nullptr ? job->copies : 1;
}

void ReportEngine::Close() {
  EndPage();
  print_status_ = Status::Ok();
  keep_status_ = Status::Ok();
  bool removed = false;
  if (job_ != nullptr) {
    // The names as the queue holds them (runs of numbered names), not a
    // string each.
    const PreviewQueue pages = queue_ != nullptr ? queue_->NonBlank() : PreviewQueue(FilePaths());
    // A draft holds every page printed when none was lost; one copy of it
    // needs no page file, so they go while the draft is completed.
    std::unique_ptr<PrintDraft> draft = lost_.count == 0 ? std::move(draft_) : nullptr;
    if (draft && job_->copies <= 1 && draft->Ready(*job_, pages.size())) {
      RemoveFiles();
      removed = true;
    }
    if (!pages.empty()) print_status_ = draft ? job_->PrintFromDraft(pages, std::move(draft)) : job_->Print(pages);
    job_ = nullptr;
  }
  draft_.reset();  // not printed: its data goes
  if (!removed) RemoveFiles();
  if (writer_) writer_->Drain();
  open_ = false;
}

// Kept pages go into the folder asked for (renamed there from a store's
// folder, else written whole); the first failure is kept in keep_status_, and
// the pages that could not go are removed with the store.
// On the writer's thread when there is one (Close waits for it).
void ReportEngine::RemoveFiles() {
  if (!writer_) return RemoveFilesNow();
  writer_->Drain();  // every write is done before the files go
  writer_->Submit([this] { RemoveFilesNow(); });
}

void ReportEngine::RemoveFilesNow() {
  if (!store_) return;
  if (!options_.keep_pages_dir.empty() && store_->end_number() > store_->first_number()) {
    if (Status st = KeepPages(); !st.ok()) keep_status_ = st;
  }
  store_.reset();
}

// Named one at a time: a long run's names together would take memory. A
// page file of the store's own moves; one handed over (to the export) or in
// the spool is written again.
Status ReportEngine::KeepPages() {
  const std::string& dir = options_.keep_pages_dir;
  Status st = fs_.MakeDirs(dir);
  std::string bytes;
  for (int n = store_->first_number(); n < store_->end_number() && st.ok(); ++n) {
    const std::string name = store_->Name(n);
    const std::string to = dir + "/" + base_name(name);
    const std::string file = store_->FileOf(n);
    if (!file.empty() && !store_->HandedOver(n)) {
      st = fs_.Rename(file, to);
      if (st.ok() || (st.code() != EXDEV && st.code() != ENOENT)) continue;
    }
    AtomicFile out(fs_, to);
    st = store_->Read(n, &bytes);
    if (st.ok()) st = out.Open();
    if (st.ok()) st = out.Append(bytes);
    if (st.ok()) st = out.Finish(false);
    if (st.ok()) st = out.Place();
  }
  // A few pages are synced one by one (a flush of the whole file system
  // also waits for what others write there), many with one flush.
  const bool each = store_->end_number() - store_->first_number() <= static_cast<int>(FileBatch::kSyncEachUpTo);
  for (int n = store_->first_number(); each && st.ok() && n < store_->end_number(); ++n) {
    const std::string to = dir + "/" + base_name(store_->Name(n));
    st = sync_file_at(fs_, to, to);
  }
  if (st.ok() && !each) st = fs_.SyncFileSystem(dir);
  if (st.ok()) st = fs_.SyncDir(dir);
  return st;
}

std::unique_ptr<Report> make_report(const ReportDefinition& def, const ReportOptions& options) {
  return std::make_unique<ReportEngine>(def, options);
}

}  // namespace ech35
