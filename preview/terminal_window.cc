// The window system on a text terminal. A window is drawn as a framed box of
// its designed controls (a dialog unit is a quarter of a character across and
// an eighth of a line down) and redrawn in place when something in it has
// changed, at most ten times a second, with the progress of the work below
// it; a message box shows its text and waits for Enter. On a terminal that
// cannot move its cursor, or on a file, windows draw nothing and the progress
// is a plain line now and then; a message box writes its text and goes on.
//
// Texts arrive in Windows-1252 and are written in UTF-8.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "base/i18n.h"
#include "preview/window.h"

namespace ech35 {
namespace {

// What is on the screen below the last drawn window: a window redraws in place
// only when nothing has been written after it.
struct Screen {
  TerminalOptions o;
  const void* last_drawn = nullptr;
  int last_lines = 0;
};

// A time to wait, for a person: "45 s", "3 min 05 s", "2 h 07 min".
std::string duration_text(double seconds) {
  const long s = seconds <= 0 ? 0 : static_cast<long>(std::ceil(seconds));  // never "0 s" while work is left
  if (s < 60) return trf("{} s", s);
  if (s < 3600) return trf("{} min {:02} s", s / 60, s % 60);
  return trf("{} h {:02} min", s / 3600, s % 3600 / 60);
}

// How far the work has come, and when it ends at the pace so far.
class Progress {
 public:
  bool known() const { return total_ > 0; }
  int done() const { return done_; }
  int total() const { return total_; }
  bool finished() const { return total_ > 0 && done_ >= total_; }

  void Set(int done, int total, double now) {
    if (total_ == 0) start_ = now;
    total_ = total < 0 ? 0 : total;
    done_ = done < 0 ? 0 : (done > total_ ? total_ : done);
    now_ = now;
  }

  // "1200 of 20000 invoices (6 %), 410 a second, 46 s left"
  std::string Text() const {
    const int percent = total_ > 0 ? static_cast<int>(static_cast<long long>(done_) * 100 / total_) : 0;
    std::string t = trf("{} of {} invoices ({} %)", done_, total_, percent);
    const double elapsed = now_ - start_;
    if (elapsed >= 1 && done_ > 0 && done_ < total_) {
      const double rate = done_ / elapsed;
      t += trf(", {} a second, {} left", static_cast<long>(rate + 0.5), duration_text((total_ - done_) / rate));
    }
    return t;
  }

 private:
  int done_ = 0, total_ = 0;
  double start_ = 0, now_ = 0;
};

double now_of(const TerminalOptions& o) {
  if (o.now) return o.now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The number of characters of a UTF-8 text.
size_t width_of(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Cuts a UTF-8 text to at most n characters.
std::string cut(const std::string& s, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

// One row of the box: a run of cells, each a UTF-8 character.
class Row {
 public:
  explicit Row(int cols) : cells_(static_cast<size_t>(cols), " ") {}
  void Put(int col, const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
      size_t len = 1;
      while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
      if (col >= 0 && col < static_cast<int>(cells_.size())) cells_[static_cast<size_t>(col)] = text.substr(i, len);
      ++col;
      i += len;
    }
  }
  std::string str() const {
    std::string s;
    for (const auto& c : cells_) s += c;
    return s;
  }

 private:
  std::vector<std::string> cells_;
};

class TerminalWindow final : public Window {
 public:
  TerminalWindow(const WindowDef& def, Screen* screen) : def_(def), screen_(screen), title_(def.title) {
    for (const auto& c : def_.controls) {
      texts_.push_back(c.text);
      values_.push_back(c.range_low);
    }
  }
  ~TerminalWindow() override {
    if (screen_ != nullptr && screen_->last_drawn == this) screen_->last_drawn = nullptr;
  }

  void Open() override {
    open_ = true;
    Paint();
  }
  void SetTitle(std::string_view title) override {
    title_ = title;
    Draw();
  }
  void SetText(std::string_view control, std::string_view text) override {
    if (const int i = Find(control); i >= 0) texts_[static_cast<size_t>(i)] = text;
    Draw();
  }
  void SetValue(std::string_view control, int value) override {
    if (const int i = Find(control); i >= 0) values_[static_cast<size_t>(i)] = value;
    Draw();
  }
  // Nothing is pending on a terminal but the repaint.
  void ProcessEvents() override { Draw(); }
  // The last step is drawn at once, so that the box shows the end.
  void SetProgress(int done, int total) override {
    progress_.Set(done, total, now_of(screen_->o));
    if (progress_.finished()) Paint();
    else Draw();
  }

 private:
  int Find(std::string_view control) const {
    for (size_t i = 0; i < def_.controls.size(); ++i)
      if (def_.controls[i].name == control) return static_cast<int>(i);
    return -1;
  }

  std::vector<std::string> Lines() const {
    const int cols = def_.w / 4 < 12 ? 12 : def_.w / 4;
    const int rows = def_.h / 8 < 1 ? 1 : def_.h / 8;
    std::vector<Row> grid(static_cast<size_t>(rows), Row(cols));
    for (size_t i = 0; i < def_.controls.size(); ++i) {
      const WindowControlDef& c = def_.controls[i];
      const int row = c.y / 8 < rows ? c.y / 8 : rows - 1;
      const int col = c.x / 4;
      const int w = c.w / 4 < 1 ? 1 : c.w / 4;
      std::string text;
      switch (c.kind) {
        case WindowControlKind::ProgressBar: {
          const int inner = w - 2 < 1 ? 1 : w - 2;
          const int span = c.range_high - c.range_low;
          int filled = span > 0 ? (values_[i] - c.range_low) * inner / span : 0;
          filled = filled < 0 ? 0 : (filled > inner ? inner : filled);
          text = "[" + std::string(static_cast<size_t>(filled), '#') +
                 std::string(static_cast<size_t>(inner - filled), '.') + "]";
          break;
        }
        case WindowControlKind::Button:
          text = "[ " + to_utf8(texts_[i]) + " ]";
          break;
        case WindowControlKind::TextLine:
          text = to_utf8(texts_[i]);
          break;
      }
      text = cut(text, static_cast<size_t>(w));
      int at = col;
      if (c.centred || c.kind == WindowControlKind::Button)
        at = col + (w - static_cast<int>(width_of(text))) / 2;
      grid[static_cast<size_t>(row)].Put(at, text);
    }
    std::vector<std::string> lines;
    std::string title = cut(" " + to_utf8(title_) + " ", static_cast<size_t>(cols - 2));
    lines.push_back("+-" + title + std::string(static_cast<size_t>(cols) - 1 - width_of(title), '-') + "+");
    for (const Row& r : grid) lines.push_back("|" + r.str() + "|");
    lines.push_back("+" + std::string(static_cast<size_t>(cols), '-') + "+");
    if (progress_.known()) lines.push_back(" " + progress_.Text());
    return lines;
  }

  // Something changed: drawn now, or at the first change after the pause
  // between redraws. A change within the pause after the last one is not
  // drawn unless another follows.
  void Draw() {
    if (!open_) return;
    if (now_of(screen_->o) - painted_at_ >= screen_->o.redraw_seconds) Paint();
  }

  void Paint() {
    if (!open_ || screen_ == nullptr || screen_->o.out == nullptr) return;
    std::FILE* out = screen_->o.out;
    const std::vector<std::string> lines = Lines();
    if (screen_->last_drawn == this && screen_->last_lines > 0) std::fprintf(out, "\x1b[%dA", screen_->last_lines);
    for (const auto& l : lines) std::fprintf(out, "\r\x1b[2K%s\n", l.c_str());
    std::fflush(out);
    screen_->last_drawn = this;
    screen_->last_lines = static_cast<int>(lines.size());
    painted_at_ = now_of(screen_->o);
  }

  WindowDef def_;
  Screen* screen_;
  std::string title_;
  std::vector<std::string> texts_;
  std::vector<int> values_;
  bool open_ = false;
  Progress progress_;
  double painted_at_ = -1e300;
};

// Without a terminal that moves its cursor: nothing of the window is drawn;
// the progress is a plain line now and then.
class LineWindow final : public Window {
 public:
  explicit LineWindow(const TerminalOptions& o) : o_(o) {}
  void Open() override {}
  void SetTitle(std::string_view) override {}
  void SetText(std::string_view, std::string_view) override {}
  void SetValue(std::string_view, int) override {}
  void ProcessEvents() override {}
  void SetProgress(int done, int total) override {
    const double now = now_of(o_);
    if (!progress_.known()) said_at_ = now;
    progress_.Set(done, total, now);
    if (o_.quiet || o_.out == nullptr) return;
    if (progress_.finished() ? lines_ > 0 : now - said_at_ >= o_.line_seconds) {
      std::fprintf(o_.out, "ech35: %s\n", progress_.Text().c_str());
      std::fflush(o_.out);
      said_at_ = now;
      ++lines_;
    }
  }

 private:
  TerminalOptions o_;
  Progress progress_;
  double said_at_ = 0;
  int lines_ = 0;
};

class TerminalWindowSystem final : public WindowSystem {
 public:
  explicit TerminalWindowSystem(const TerminalOptions& o) {
    screen_.o = o;
    if (screen_.o.out == nullptr) screen_.o.out = stderr;
    if (screen_.o.ask_out == nullptr) screen_.o.ask_out = screen_.o.out;
  }

  std::unique_ptr<Window> CreateWindow(const WindowDef& def) override {
    if (!screen_.o.boxes) return std::make_unique<LineWindow>(screen_.o);
    return std::make_unique<TerminalWindow>(def, &screen_);
  }

  void Message(std::string_view text, std::string_view caption, MessageIcon icon) override {
    const std::string t = to_utf8(text);
    if (screen_.o.ask_in == nullptr) {
      if (screen_.o.quiet) return;
      std::fprintf(screen_.o.out, "%s\n", t.c_str());
      std::fflush(screen_.o.out);
      screen_.last_drawn = nullptr;
      return;
    }
    std::FILE* out = screen_.o.ask_out;
    const char* mark = icon == MessageIcon::Exclamation ? "! " : "";
    std::fprintf(out, "%s%s\n  %s\n  [ OK ] %s ", mark, to_utf8(caption).c_str(), t.c_str(), tr("(press Enter)"));
    std::fflush(out);
    int c;
    while ((c = std::fgetc(screen_.o.ask_in)) != EOF && c != '\n') {
    }
    if (c == EOF) std::fprintf(out, "\n");
    std::fflush(out);
    screen_.last_drawn = nullptr;  // the next window draw starts below the box
  }

 private:
  Screen screen_;
};

}  // namespace

std::unique_ptr<WindowSystem> make_terminal_window_system(const TerminalOptions& options) {
  return std::make_unique<TerminalWindowSystem>(options);
}

std::unique_ptr<WindowSystem> make_terminal_window_system(bool interactive, std::FILE* out, std::FILE* in) {
  TerminalOptions o;
  o.out = out != nullptr ? out : stderr;
  if (interactive) {
    o.boxes = true;
    o.redraw_seconds = 0;
    o.ask_in = in != nullptr ? in : stdin;
  }
  return make_terminal_window_system(o);
}

}  // namespace ech35
