// The print preview on a terminal: the pages are listed, drawn as PNG pictures
// into a folder that the preview names, and the user answers whether to print.
// Without a terminal the answer is the one given in the options.
#include "preview/preview.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "base/i18n.h"
#include "platform/file_system.h"
#include "render/replay.h"

namespace ech35 {
namespace {

class TerminalPreview final : public PrintPreviewClass {
 public:
  explicit TerminalPreview(PreviewOptions o) : o_(std::move(o)) {
    if (o_.out == nullptr) o_.out = stderr;
    if (o_.in == nullptr) o_.in = stdin;
  }

  void Init(PreviewQueue& queue) override {
    pages_.clear();
    for (const auto& entry : queue) pages_.emplace_back(entry.trimmed());
  }

  // This preview has no display options of its own.
  void SetOption(int, uint8_t) override {}

  uint8_t Display(int, int first_page, int, int) override {
    if (!o_.interactive) return o_.answer == PreviewAnswer::Print ? 1 : 0;
    Show(first_page < 1 ? 1 : first_page);
    return Ask() ? 1 : 0;
  }

  // The pictures go with the preview, unless they were drawn into a folder
  // the options named.
  void Kill() override {
    pages_.clear();
    RemovePictures();
  }

  ~TerminalPreview() override { RemovePictures(); }

 private:
  FileSystem& fs() { return o_.files != nullptr ? *o_.files : default_file_system(); }

  // The folder of the pictures: the one named, or a new private one.
  Status Folder(std::string* folder) {
    if (!o_.png_dir.empty()) {
      *folder = o_.png_dir;
      return fs().MakeDirs(o_.png_dir);
    }
    const char* dir = std::getenv("TMPDIR");
    Status st = fs().MakeTempDir(std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ech35-preview-", folder);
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

  void Show(int first_page) {
    std::fprintf(o_.out, "%s\n", trnf("Preview: {} page", "Preview: {} pages", pages_.size(), pages_.size()).c_str());
    if (pages_.empty()) return;
    std::string folder;
    if (Status st = Folder(&folder); !st.ok()) {
      std::fprintf(o_.out, "%s\n", trf("The pages cannot be drawn: {}", st.message()).c_str());
      for (size_t i = 0; i < pages_.size(); ++i)
        std::fprintf(o_.out, "%s %3zu  %s\n", static_cast<int>(i + 1) == first_page ? ">" : " ", i + 1,
                     pages_[i].c_str());
      return;
    }
    int drawn = 0;
    for (size_t i = 0; i < pages_.size(); ++i) {
      const std::string png = fmt::format("{}/page{:03d}.png", folder, i + 1);
      const Status s = render_pages({pages_[i]}, png, RenderFormat::Png, 150, fs());
      if (s.ok()) pictures_.push_back(png);
      const char* mark = static_cast<int>(i + 1) == first_page ? ">" : " ";
      if (s.ok()) {
        ++drawn;
        std::fprintf(o_.out, "%s %3zu  %s\n", mark, i + 1, png.c_str());
      } else {
        std::fprintf(o_.out, "%s %3zu  %s\n", mark, i + 1, trf("{} (not drawn: {})", pages_[i], s.message()).c_str());
      }
    }
    if (drawn > 0) std::fprintf(o_.out, "%s\n", trf("The pictures of the pages are in {}", folder).c_str());
  }

  // y or n; the end of the input is a no.
  bool Ask() {
    for (;;) {
      std::fprintf(o_.out, "%s ", trf("Print these pages? [{}]", yes_no_hint()).c_str());
      std::fflush(o_.out);
      std::string line;
      int c;
      while ((c = std::fgetc(o_.in)) != EOF && c != '\n') line += static_cast<char>(c);
      if (c == EOF && line.empty()) {
        std::fprintf(o_.out, "\n");
        return false;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (is_yes(line)) return true;
      if (is_no(line)) return false;
    }
  }

  PreviewOptions o_;
  std::vector<std::string> pages_;
  std::string own_folder_;             // removed with the pictures in it
  std::vector<std::string> pictures_;
};

}  // namespace

std::unique_ptr<PrintPreviewClass> make_preview(const PreviewOptions& o) {
  if (o.web) return make_web_preview(o.web);
  return std::make_unique<TerminalPreview>(o);
}

}  // namespace ech35
