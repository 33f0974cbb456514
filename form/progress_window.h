#pragma once

#include "preview/window.h"

namespace ech35 {

// The progress window "P1$PROGRESSWINDOW" as designed.
const WindowDef& progress_window();

}  // namespace ech35
