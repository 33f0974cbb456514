// The window system on a text terminal. A window is drawn as a framed box of
// its designed controls (a dialog unit is a quarter of a character across and
// an eighth of a line down) and redrawn in place whenever something in it
// changes; a message box shows its text and waits for Enter. Without a
// terminal, windows draw nothing and a message box writes its text and goes on.
//
// Texts arrive in Windows-1252 and are written in UTF-8.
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
  std::FILE* out = nullptr;
  std::FILE* in = nullptr;
  const void* last_drawn = nullptr;
  int last_lines = 0;
};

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
    Draw();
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
    return lines;
  }

  void Draw() {
    if (!open_ || screen_ == nullptr || screen_->out == nullptr) return;
    std::FILE* out = screen_->out;
    const std::vector<std::string> lines = Lines();
    if (screen_->last_drawn == this && screen_->last_lines > 0) std::fprintf(out, "\x1b[%dA", screen_->last_lines);
    for (const auto& l : lines) std::fprintf(out, "\r\x1b[2K%s\n", l.c_str());
    std::fflush(out);
    screen_->last_drawn = this;
    screen_->last_lines = static_cast<int>(lines.size());
  }

  WindowDef def_;
  Screen* screen_;
  std::string title_;
  std::vector<std::string> texts_;
  std::vector<int> values_;
  bool open_ = false;
};

// Without a terminal: nothing is drawn.
class QuietWindow final : public Window {
 public:
  void Open() override {}
  void SetTitle(std::string_view) override {}
  void SetText(std::string_view, std::string_view) override {}
  void SetValue(std::string_view, int) override {}
  void ProcessEvents() override {}
};

class TerminalWindowSystem final : public WindowSystem {
 public:
  TerminalWindowSystem(bool interactive, std::FILE* out, std::FILE* in) : interactive_(interactive) {
    screen_.out = out;
    screen_.in = in;
  }

  std::unique_ptr<Window> CreateWindow(const WindowDef& def) override {
    if (!interactive_) return std::make_unique<QuietWindow>();
    return std::make_unique<TerminalWindow>(def, &screen_);
  }

  void Message(std::string_view text, std::string_view caption, MessageIcon icon) override {
    std::FILE* out = screen_.out;
    if (out == nullptr) return;
    const std::string t = to_utf8(text);
    if (!interactive_) {
      std::fprintf(out, "%s\n", t.c_str());
      std::fflush(out);
      return;
    }
    const char* mark = icon == MessageIcon::Exclamation ? "! " : "";
    // TRANSLATORS: the button of a message box on the terminal, and how to press it.
    std::fprintf(out, "%s%s\n  %s\n  %s ", mark, to_utf8(caption).c_str(), t.c_str(), tr("[ OK ] (press Enter)"));
    std::fflush(out);
    if (screen_.in != nullptr) {
      int c;
      while ((c = std::fgetc(screen_.in)) != EOF && c != '\n') {
      }
      if (c == EOF) std::fprintf(out, "\n");
    } else {
      std::fprintf(out, "\n");
    }
    std::fflush(out);
    screen_.last_drawn = nullptr;  // the next window draw starts below the box
  }

 private:
  bool interactive_;
  Screen screen_;
};

}  // namespace

std::unique_ptr<WindowSystem> make_terminal_window_system(bool interactive) {
  return make_terminal_window_system(interactive, stderr, stdin);
}

std::unique_ptr<WindowSystem> make_terminal_window_system(bool interactive, std::FILE* out, std::FILE* in) {
  return std::make_unique<TerminalWindowSystem>(interactive, out, in);
}

}  // namespace ech35
