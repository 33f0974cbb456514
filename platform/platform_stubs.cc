// Placeholders of the platform services.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "platform/files.h"
#include "platform/preview.h"
#include "platform/print_job.h"
#include "platform/window.h"

namespace ech35 {
namespace {

// Stands in where there is no screen: the calls do nothing and keep no state, so code that drives
// a window runs to its end without a display.
class QuietWindow final : public Window {
 public:
  void Open() override {}
  void SetTitle(std::string_view) override {}
  void SetText(std::string_view, std::string_view) override {}
  void SetValue(std::string_view, int) override {}
  void ProcessEvents() override {}
};

class QuietWindowSystem final : public WindowSystem {
 public:
  std::unique_ptr<Window> CreateWindow(const WindowDef&) override { return std::make_unique<QuietWindow>(); }
  // Just the text goes to stderr; the other string and the icon are dropped. The precision bounds
  // the output, since a string_view need not end in a zero byte.
  void Message(std::string_view text, std::string_view, MessageIcon) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
};

class AnsweringPreview final : public PrintPreviewClass {
 public:
  explicit AnsweringPreview(PreviewOptions o) : o_(std::move(o)) {}
  void Init(PreviewQueue&) override {}
  void SetOption(int, uint8_t) override {}
  // The answer fixed in the options decides, whatever pages were queued: 1 for Print, 0 for
  // anything else.
  uint8_t Display(int, int, int, int) override { return o_.answer == PreviewAnswer::Print ? 1 : 0; }
  void Kill() override {}

 private:
  PreviewOptions o_;
};

class NullPrintJob final : public PrintJob {
 public:
  Status Print(const std::vector<std::string>&) override { return Status::Error("printing is not available"); }
};

class PlainTextFile final : public TextFile {
 public:
  void SetName(std::string_view n) override { name_ = n; }
  const std::string& Name() const override { return name_; }
  // Opening with in and out but no trunc fails with 2 when the file does not exist, so Create must
  // come first for a new one. The ate flag starts at the end, so Add appends.
  int Open(Access, Share) override {
    out_.open(name_, std::ios::in | std::ios::out | std::ios::binary | std::ios::ate);
    return out_.is_open() ? 0 : 2;
  }
  int Close() override {
    out_.close();
    return 0;
  }
  int Remove() override { return std::remove(name_.c_str()) == 0 ? 0 : 2; }
  // Leaves an empty file, dropping earlier content, and closes it again on return; Open is still
  // needed before Add.
  int Create() override {
    std::ofstream f(name_, std::ios::binary | std::ios::trunc);
    return f ? 0 : 5;
  }
  // The line comes from STRING, which must be set before the call. The stream is binary, so the
  // "\r\n" is written as it stands on any platform.
  int Add() override {
    out_ << STRING.trimmed() << "\r\n";
    return out_ ? 0 : 5;
  }
  int64_t Bytes() override {
    struct stat st{};
    return ::stat(name_.c_str(), &st) == 0 ? st.st_size : 0;
  }

 private:
  std::string name_;
  std::fstream out_;
};

}  // namespace

std::unique_ptr<WindowSystem> make_terminal_window_system(bool) { return std::make_unique<QuietWindowSystem>(); }
std::unique_ptr<PrintPreviewClass> make_preview(const PreviewOptions& o) { return std::make_unique<AnsweringPreview>(o); }
std::unique_ptr<PrintJob> make_print_job() { return std::make_unique<NullPrintJob>(); }
std::unique_ptr<TextFile> make_text_file() { return std::make_unique<PlainTextFile>(); }

// The name is copied into a string because stat needs a terminating zero. A directory gives false.
bool file_exists(std::string_view name) {
  struct stat st{};
  return ::stat(std::string(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int copy_file(std::string_view from, std::string_view to) {
  std::ifstream in(std::string(from), std::ios::binary);
  std::ofstream out(std::string(to), std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return in && out ? 0 : 5;
}

}  // namespace ech35
