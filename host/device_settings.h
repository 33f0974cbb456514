// The device dialog's fields and their checks, one set for every dialog (the
// terminal's and the browser's): the KRD: print settings as the user edits
// them, the answers the globals cannot hold refused before anything is set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

#include "preview/web_dialog.h"

namespace ech35 {

// The KRD: print settings as the dialog shows them (UTF-8).
DeviceSettings device_settings_from_globals();

// What is wrong with an answer: the global it is for, and for a text the
// most characters the global holds (0 for the copies, 1 to 999).
struct DeviceProblem {
  std::string field;  // "KRD:NCOPIAS", "KRD:DESTINO", ...
  size_t capacity = 0;
  // A text with a character its global cannot hold (one outside Windows-1252,
  // or a zero byte): the file or printer would be another one.
  bool characters = false;
  // A destination that is none of Disco, Archivo, MetaFile, Impresora or
  // blank, nor a print queue of the print server: a typing mistake would
  // otherwise print to the default queue.
  bool destination = false;
  // A destination that writes files (Disco, Archivo, MetaFile) with no file
  // name (KRD:TMPFILE).
  bool file_missing = false;
};

// The first answer the globals cannot take as given: copies that are not a
// whole number from 1 to 999, a text longer than its global (in Windows-1252
// characters; cutting it would send the output elsewhere), a destination
// that names nothing, a file destination without a file. Blanks around the
// copies are allowed.
std::optional<DeviceProblem> check_device_settings(const DeviceSettings& s);
// The same for one field ("KRD:NCOPIAS"), for a dialog that asks field by field.
std::optional<DeviceProblem> check_device_field(const DeviceSettings& s, std::string_view field);

// What a destination names: Disco (with its letter case), Archivo or
// MetaFile (in any), the print queue (blank or "Impresora", in any case), a
// print queue of the server by its name, "disco" in another letter case, or
// nothing. queue: for a name the server was asked about, its answer.
enum class Destination { Disco, Archivo, MetaFile, Printer, Queue, Miscased, Nothing };
Destination destination_of(const std::string& destination, Status* queue = nullptr);
// Disco, Archivo and MetaFile write files named by KRD:TMPFILE.
bool writes_files(Destination d);

// The print queue a destination names ("" when it is none of the server's).
std::string destination_queue(const std::string& destination);

// The problem in the words of the invoice (Spanish), for the browser.
std::string device_problem_text(const DeviceProblem& p);

// Sets the KRD: print settings from checked answers. A blank typeface keeps
// the fonts as designed (KRD:SLCFONT 0).
void apply_device_settings(const DeviceSettings& s);

}  // namespace ech35
