// The host's operator library: the user's permission and the output-device
// dialog.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace ech35 {

class Database;
class WebSession;

class OperatorLibrary {
 public:
  virtual ~OperatorLibrary() = default;
  // 0 when the user may not run the process of the application, and also when
  // the permissions could not be read: Error() then tells why.
  virtual uint8_t O_VERIFI(std::string_view proceso, std::string_view aplicacion, std::string_view usuario) = 0;
  // The device dialog. Afterwards KRD:PROCESO is blank when the user gave up,
  // GLOBALRESPONSE is 1 when the user confirmed, and the KRD: print settings
  // hold the user's choice.
  virtual void O_GETDEV() = 0;
  // Why the last O_VERIFI could not read the permissions (UTF-8); empty when
  // it could. For the host: the module takes such an answer as a refusal.
  virtual std::string Error() const { return {}; }
};

// How the dialog ends when nobody is at a terminal.
enum class DialogAnswer { Confirm, Cancel, GiveUp };

struct OperatorOptions {
  DialogAnswer answer = DialogAnswer::Confirm;  // used without a terminal
  bool interactive = false;                     // ask on the terminal
  std::FILE* out = nullptr;                     // the terminal: stderr when null
  std::FILE* in = nullptr;                      // and its input: stdin when null
  // When set, the dialog is asked in the browser through this session
  // (preview/web_session.h), whatever the two above say.
  std::shared_ptr<WebSession> web;
  // A confirmed destination that is the name of a print queue of the server
  // becomes the print job's printer, unless the host names the queue itself.
  bool queue_named = false;
};

// Permissions from table PERMISOS of db; the dialog in the browser, on the
// terminal, or the given answer without one (the KRD: settings as the request left them).
std::unique_ptr<OperatorLibrary> make_operator_library(Database& db, OperatorOptions options);

}  // namespace ech35
