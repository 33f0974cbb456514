// The print preview on a terminal: it tells how many pages there are and asks
// at once whether to print them. Before the answer the user may list the
// pages, draw one as a PNG picture, or draw the pages named into a folder;
// a page is drawn only when asked for, so a run of any size is asked at once
// and the preview holds no more than the page in hand. Without a terminal the
// answer is the one given in the options.
#include "preview/preview.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp1252.h"
#include "base/i18n.h"
#include "platform/file_system.h"
#include "render/replay.h"

namespace ech35 {
namespace {

// The pages a list shows at once.
constexpr size_t kListed = 20;

// "3", "1-5", "2,4-6": the pages named, from 1, in the order given; false
// when the text names no page or one outside 1..count.
bool parse_pages(std::string_view text, size_t count, std::vector<size_t>* pages) {
  pages->clear();
  auto number = [&](std::string_view s, size_t* n) {
    if (s.empty() || s.size() > 9) return false;
    *n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      *n = *n * 10 + static_cast<size_t>(c - '0');
    }
    return *n >= 1 && *n <= count;
  };
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t dash = part.find('-');
    size_t from, to;
    if (dash == std::string_view::npos) {
      if (!number(part, &from)) return false;
      to = from;
    } else if (!number(part.substr(0, dash), &from) || !number(part.substr(dash + 1), &to) || to < from) {
      return false;
    }
    for (size_t p = from; p <= to; ++p) pages->push_back(p);
  }
  return !pages->empty();
}

// The words of a line, split at blanks.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

class TerminalPreview final : public PrintPreviewClass {
 public:
  explicit TerminalPreview(PreviewOptions o) : o_(std::move(o)) {
    if (o_.out == nullptr) o_.out = stderr;
    if (o_.in == nullptr) o_.in = stdin;
  }

  // The queue is read where it is, page by page, as pages are asked for.
  void Init(PreviewQueue& queue) override {
    queue_ = &queue;
    next_listed_ = 1;
  }

  // This preview has no display options of its own.
  void SetOption(int, uint8_t) override {}

  // Without a terminal the options answer, and no page is drawn.
  bool ShowsPages() const override { return o_.interactive; }

  uint8_t Display(int, int first_page, int, int) override {
    if (!o_.interactive) {
      End(PreviewEnd::Given);
      return o_.answer == PreviewAnswer::Print ? 1 : 0;
    }
    next_listed_ = first_page < 1 ? 1 : static_cast<size_t>(first_page);
    return Ask() ? 1 : 0;
  }

  // The pictures go with the preview, unless they were drawn into a folder
  // the options named.
  void Kill() override {
    queue_ = nullptr;
    RemovePictures();
  }

  ~TerminalPreview() override { RemovePictures(); }

 private:
  size_t Count() const { return queue_ != nullptr ? queue_->size() : 0; }
  // The file of page n (from 1), as the queue holds it.
  std::string PageFile(size_t n) const { return std::string((*queue_)[n - 1].trimmed()); }
  // What page n shows, for a person.
  std::string Described(size_t n) const { return o_.describe ? o_.describe(n - 1) : PageFile(n); }

  void End(PreviewEnd e) {
    if (o_.end != nullptr) *o_.end = e;
  }

  FileSystem& fs() { return o_.files != nullptr ? *o_.files : default_file_system(); }

  // The folder of the pictures asked for: the one named, or a new private one.
  Status Folder(std::string* folder) {
    if (!own_folder_.empty()) {
      *folder = own_folder_;
      return Status::Ok();
    }
    if (!o_.png_dir.empty()) {
      *folder = o_.png_dir;
      return fs().MakeDirs(o_.png_dir);
    }
    const char* dir = std::getenv("TMPDIR");
    Status st =
        fs().MakeTempDir(std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ech35-preview-", folder);
    if (st.ok()) own_folder_ = *folder;
    return st;
  }

  void RemovePictures() {
    if (own_folder_.empty()) return;
    // Clean-up of our own temporary folder: a leftover is removed by the next run.
    for (const auto& p : pictures_) (void)fs().Remove(p);
    (void)fs().RemoveDir(own_folder_);
    own_folder_.clear();
    pictures_.clear();
  }

  // The picture of page n in folder: page001.png, as many digits as the
  // last page needs.
  std::string PictureName(const std::string& folder, size_t n) const {
    const int digits = static_cast<int>(std::to_string(Count()).size());
    return fmt::format("{}/page{:0{}d}.png", folder, n, digits < 3 ? 3 : digits);
  }

  // Draws page n into folder; the picture's name, or "" with the reason said.
  std::string Draw(const std::string& folder, size_t n) {
    const std::string png = PictureName(folder, n);
    const Status s = render_pages({PageFile(n)}, png, RenderFormat::Png, 150, fs());
    if (!s.ok()) {
      Say(trf("page {} ({}) not drawn: {}", n, Described(n), s.message()));
      return "";
    }
    if (folder == own_folder_) pictures_.push_back(png);
    return png;
  }

  // One line to the terminal; what came from outside (a consecutive, a folder
  // typed) cannot move its cursor.
  void Say(const std::string& line) { std::fprintf(o_.out, "%s\n", printable(line).c_str()); }

  void Help() {
    // TRANSLATORS: the preview's commands, "|"-separated, the first the
    // one-letter command; the letters must differ from each other and from
    // the answers yes and no.
    Say(trf("  a page number draws that page; {} lists the pages ({} 40-60); {} PAGES FOLDER draws the pages named "
            "into a folder ({} 1-3,7 pictures)",
            first_answer(tr("l|list")), first_answer(tr("l|list")), first_answer(tr("w|write")),
            first_answer(tr("w|write"))));
  }

  void List(const std::vector<std::string>& words) {
    std::vector<size_t> pages;
    if (words.size() >= 2) {
      if (!parse_pages(words[1], Count(), &pages))
        return Say(trf("no such pages: {} (the pages are 1 to {})", words[1], Count()));
    } else {
      if (next_listed_ > Count()) next_listed_ = 1;
      for (size_t n = next_listed_; n <= Count() && pages.size() < kListed; ++n) pages.push_back(n);
    }
    for (size_t n : pages) Say(fmt::format("  {:>5}  {}", n, Described(n)));
    next_listed_ = pages.back() + 1;
    if (words.size() < 2 && next_listed_ <= Count())
      Say(trf("  ({} more: {} again lists them)", Count() - next_listed_ + 1, first_answer(tr("l|list"))));
  }

  void Open(size_t n) {
    std::string folder;
    if (Status st = Folder(&folder); !st.ok()) return Say(trf("The pages cannot be drawn: {}", st.message()));
    if (const std::string png = Draw(folder, n); !png.empty()) Say(trf("page {} ({}): {}", n, Described(n), png));
  }

  void Write(const std::vector<std::string>& words) {
    std::vector<size_t> pages;
    if (words.size() != 3) return Help();
    if (!parse_pages(words[1], Count(), &pages))
      return Say(trf("no such pages: {} (the pages are 1 to {})", words[1], Count()));
    const std::string& folder = words[2];
    if (Status st = fs().MakeDirs(folder); !st.ok())
      return Say(trf("The pages cannot be drawn into {}: {}", folder, st.message()));
    size_t drawn = 0;
    std::string first, last;
    for (size_t n : pages) {
      const std::string png = Draw(folder, n);
      if (png.empty()) continue;
      if (drawn++ == 0) first = png;
      last = png;
    }
    if (drawn == 1) Say(trf("page {} drawn: {}", pages.front(), first));
    else if (drawn > 1) Say(trf("{} pages drawn: {} to {}", drawn, first, last));
  }

  // y or n; anything else is a command of the preview, then the question
  // again. The end of the input is a no.
  bool Ask() {
    Say(trnf("Preview: {} page", "Preview: {} pages", Count(), Count()));
    if (Count() > 0) Help();
    for (;;) {
      std::fprintf(o_.out, "%s ", trf("Print these pages? [{}]", yes_no_hint()).c_str());
      std::fflush(o_.out);
      std::string line;
      int c;
      while ((c = std::fgetc(o_.in)) != EOF && c != '\n') line += static_cast<char>(c);
      if (c == EOF && line.empty()) {
        std::fprintf(o_.out, "\n");
        End(PreviewEnd::InputEnded);
        return false;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      End(PreviewEnd::Answered);
      if (is_yes(line)) return true;
      if (is_no(line)) return false;
      const std::vector<std::string> words = words_of(line);
      std::vector<size_t> one;
      if (Count() == 0 || words.empty()) {
      } else if (words.size() == 1 && parse_pages(words[0], Count(), &one) && one.size() == 1) {
        Open(one.front());
      } else if (is_one_of(words[0], tr("l|list"))) {
        List(words);
      } else if (is_one_of(words[0], tr("w|write"))) {
        Write(words);
      } else {
        Help();
      }
      std::fflush(o_.out);
    }
  }

  PreviewOptions o_;
  PreviewQueue* queue_ = nullptr;
  size_t next_listed_ = 1;             // the first page the next list shows
  std::string own_folder_;             // removed with the pictures in it
  std::vector<std::string> pictures_;  // drawn into own_folder_
};

}  // namespace

std::unique_ptr<PrintPreviewClass> make_preview(const PreviewOptions& o) {
  if (o.web) return make_web_preview(o.web, o.end, o.print_job);
  return std::make_unique<TerminalPreview>(o);
}

}  // namespace ech35
