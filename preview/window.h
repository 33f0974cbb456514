// The window system: windows built from a definition, control texts, the title,
// one pass over pending events, and a modal message box.
#pragma once

#include <cstdio>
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
};

enum class MessageIcon { Information, Exclamation };

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual std::unique_ptr<Window> CreateWindow(const WindowDef& def) = 0;
  // Modal: returns when the user has closed the box (OK).
  virtual void Message(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
};

// On a terminal: windows drawn on stderr and redrawn in place, message boxes
// that wait for Enter. Without one: windows print nothing, message boxes write
// their text on stderr and go on.
std::unique_ptr<WindowSystem> make_terminal_window_system(bool interactive);
// The same on the given streams (out in place of stderr, in of stdin).
std::unique_ptr<WindowSystem> make_terminal_window_system(bool interactive, std::FILE* out, std::FILE* in);

}  // namespace ech35
