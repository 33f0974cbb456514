/*
 * Builds the window with a progress bar, two text lines and a button once, on the first call, and
 * hands every caller that same constant definition.
 */
#include "form/progress_window.h"

namespace ech35 {

const WindowDef& progress_window() {
  // Initialised under the language's guard for local statics, so the reference returned stays
  // valid.
  static const WindowDef kWindow = [] {
    WindowDef w;
    w.name = "P1$PROGRESSWINDOW";
    w.title = "Report Progress...";
    w.w = 142;
    w.h = 59;
    w.centred = true;
    w.timer_hundredths = 1;
    w.controls = {
        {"?PROGRESS:THERMOMETER", WindowControlKind::ProgressBar, 15, 15, 111, 12, "", false, 0, 100},
        {"?PROGRESS:USERSTRING", WindowControlKind::TextLine, 0, 3, 141, 10, "", true},
        {"?PROGRESS:PCTTEXT", WindowControlKind::TextLine, 0, 30, 141, 10, "", true},
        {"?PROGRESS:CANCEL", WindowControlKind::Button, 45, 42, 50, 15, "Cancel", false},
    };
    return w;
  }();
  return kWindow;
}

}  // namespace ech35
