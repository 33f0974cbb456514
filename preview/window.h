// The window system: windows built from a definition, control texts, the title,
// one pass over pending events, and a modal message box.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ech35 {

enum class WindowControlKind { ProgressBar, TextLine, Button };

struct WindowControlDef {
  std::string name;  // "?PROGRESS:USERSTRING"
  WindowControlKind kind = WindowControlKind::TextLine;
  int x = 0, y = 0, w = 0, h = 0;  // dialog units
  std::string text;                // caption or initial text (Windows-1252)
  bool centred = false;
  int range_low = 0, range_high = 100;
};

struct WindowDef {
  std::string name;   // "P1$PROGRESSWINDOW"
  std::string title;  // as designed
  int w = 0, h = 0;   // dialog units
  bool centred = true;
  int timer_hundredths = 0;
  std::vector<WindowControlDef> controls;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual void Open() = 0;
  virtual void SetTitle(std::string_view title) = 0;
  virtual void SetText(std::string_view control, std::string_view text) = 0;
  virtual void SetValue(std::string_view control, int value) = 0;
  // One pass over the window's pending events (repaint included); returns
  // without waiting for the user.
  virtual void ProcessEvents() = 0;
  // How far the work the window stands for has come: done of total
  // invoices. A window may show it beside its controls.
  virtual void SetProgress(int done, int total) {
    (void)done;
    (void)total;
  }
};

enum class MessageIcon { Information, Exclamation };

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual std::unique_ptr<Window> CreateWindow(const WindowDef& def) = 0;
  // Modal: returns when the user has closed the box (OK).
  virtual void Message(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
};

// The window system of a text terminal.
struct TerminalOptions {
  std::FILE* out = nullptr;  // where windows and messages go: stderr when null
  // out is a terminal that moves its cursor: windows are framed boxes redrawn
  // in place, at most every redraw_seconds, with the progress below them.
  // Otherwise windows draw nothing, and the progress is a plain line at most
  // every line_seconds (the first after line_seconds), and one at the end
  // when there was one before.
  bool boxes = false;
  double redraw_seconds = 0.1;
  double line_seconds = 5;
  // Where a message box asks for Enter (the terminal): it is shown on ask_out
  // (out when null) and waits for a line of ask_in. When null the message is
  // one line on out and the run goes on.
  std::FILE* ask_in = nullptr;
  std::FILE* ask_out = nullptr;
  bool quiet = false;  // without boxes: no progress lines and no message lines
  // A steady clock in seconds; the system's when unset.
  std::function<double()> now;
};
std::unique_ptr<WindowSystem> make_terminal_window_system(const TerminalOptions& options);

// interactive: boxes on out (stderr when null) redrawn at every change, and
// message boxes that wait for a line of in (stdin when null); otherwise as
// TerminalOptions{} on out.
std::unique_ptr<WindowSystem> make_terminal_window_system(bool interactive, std::FILE* out = nullptr,
                                                          std::FILE* in = nullptr);

}  // namespace ech35
