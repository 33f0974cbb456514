// The print preview on a terminal: the pages are listed, drawn as PNG pictures
// into a folder that the preview names, and the user answers whether to print.
// Without a terminal the answer is the one given in the options.
#include "platform/preview.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "platform/replay.h"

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
    for (const auto& entry : queue) pages_.push_back(to_utf8(entry.trimmed()));
  }

  // This preview has no display options of its own.
  void SetOption(int, uint8_t) override {}

  uint8_t Display(int, int first_page, int, int) override {
    if (!o_.interactive) return o_.answer == PreviewAnswer::Print ? 1 : 0;
    Show(first_page < 1 ? 1 : first_page);
    return Ask() ? 1 : 0;
  }

  void Kill() override { pages_.clear(); }

 private:
  std::string Folder() {
    if (!o_.png_dir.empty()) {
      ::mkdir(o_.png_dir.c_str(), 0777);
      return o_.png_dir;
    }
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ech35-preview-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return ".";
    return pattern;
  }

  void Show(int first_page) {
    std::fprintf(o_.out, "Preview: %zu page(s)\n", pages_.size());
    if (pages_.empty()) return;
    const std::string folder = Folder();
    int drawn = 0;
    for (size_t i = 0; i < pages_.size(); ++i) {
      const std::string png = fmt::format("{}/page{:03d}.png", folder, i + 1);
      const Status s = render_pages({pages_[i]}, png, RenderFormat::Png);
      const char* mark = static_cast<int>(i + 1) == first_page ? ">" : " ";
      if (s.ok()) {
        ++drawn;
        std::fprintf(o_.out, "%s %3zu  %s\n", mark, i + 1, png.c_str());
      } else {
        std::fprintf(o_.out, "%s %3zu  %s (not drawn: %s)\n", mark, i + 1, pages_[i].c_str(), s.message().c_str());
      }
    }
    if (drawn > 0) std::fprintf(o_.out, "The pictures of the pages are in %s\n", folder.c_str());
  }

  // y or n; the end of the input is a no.
  bool Ask() {
    for (;;) {
      std::fprintf(o_.out, "Print these pages? [y/n] ");
      std::fflush(o_.out);
      std::string line;
      int c;
      while ((c = std::fgetc(o_.in)) != EOF && c != '\n') line += static_cast<char>(c);
      if (c == EOF && line.empty()) {
        std::fprintf(o_.out, "\n");
        return false;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "y" || line == "Y" || line == "yes") return true;
      if (line == "n" || line == "N" || line == "no") return false;
    }
  }

  PreviewOptions o_;
  std::vector<std::string> pages_;
};

}  // namespace

std::unique_ptr<PrintPreviewClass> make_preview(const PreviewOptions& o) {
  return std::make_unique<TerminalPreview>(o);
}

}  // namespace ech35
