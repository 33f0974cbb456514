// The device dialog in the browser: destination, file, copies, printer, font
// and orientation, with Aceptar, Cancelar, or the user giving up by closing
// the page.
#pragma once

#include <functional>
#include <string>

namespace ech35 {

class WebSession;

// The dialog's fields as the user sees them (UTF-8). A blank typeface keeps
// the fonts as designed.
struct DeviceSettings {
  std::string process;   // the process asking, shown in the title
  std::string destination, tmpfile, copies, printer, typeface;
  bool landscape = false;
};

enum class DeviceAnswer { Confirm, Cancel, GiveUp };

// Checks the fields before Aceptar is taken: "" takes them; otherwise the
// page shows the text (Spanish) at the field named in *field ("KRD:NCOPIAS").
using DeviceCheck = std::function<std::string(const DeviceSettings&, std::string* field)>;

// Shows the dialog with *settings filled in and waits. On Confirm *settings
// holds the user's values, which passed check; otherwise it is left alone.
DeviceAnswer ask_device_in_browser(WebSession& web, DeviceSettings* settings, const DeviceCheck& check);

}  // namespace ech35
