// The operator library: permissions from table PERMISOS, and the device dialog.
#include "host/operator_library.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "base/cp1252.h"
#include "host/device_settings.h"
#include "host/db/database.h"
#include "host/globals.h"
#include "host/host.h"
#include "platform/web_dialog.h"

namespace ech35 {
namespace {

std::string ask(const char* prompt, const std::string& current) {
  std::fprintf(stderr, "%s [%s]: ", prompt, to_utf8(current).c_str());
  std::fflush(stderr);
  std::string line;
  if (!std::getline(std::cin, line)) return current;
  return line.empty() ? current : from_utf8(line);
}

class DbOperatorLibrary final : public OperatorLibrary {
 public:
  DbOperatorLibrary(Database& db, OperatorOptions o) : db_(db), o_(o) {}

  // A user may run a process when a row grants it, or grants every process
  // ('') of the application. The application is compared without its
  // trailing blanks.
  uint8_t O_VERIFI(std::string_view proceso, std::string_view aplicacion, std::string_view usuario) override {
    auto c = db_.query(
        "SELECT 1 FROM PERMISOS WHERE USUARIO = ? AND APLICACION = ? AND (PROCESO = ? OR PROCESO = '')",
        {to_utf8(rtrim(usuario)), to_utf8(rtrim(aplicacion)), to_utf8(rtrim(proceso))});
    error_.clear();
    if (c->next()) return 1;
    if (!c->status().ok()) error_ = "PERMISOS: " + c->status().message();
    return 0;
  }

  std::string Error() const override { return error_; }

  void O_GETDEV() override {
    DialogAnswer answer = o_.answer;
    if (o_.web) answer = browser_dialog();
    else if (o_.interactive) answer = dialog();
    switch (answer) {
      case DialogAnswer::GiveUp:
        KRD.PROCESO = "";
        break;
      case DialogAnswer::Confirm:
        host().GLOBALRESPONSE = 1;
        break;
      case DialogAnswer::Cancel:
        break;
    }
  }

 private:
  static DialogAnswer dialog() {
    std::fprintf(stderr, "Output device for %s\n", to_utf8(KRD.PROCESO.trimmed()).c_str());
    KRD.DESTINO = ask("Destination (Disco, Archivo, MetaFile, or blank for the printer)", KRD.DESTINO.str());
    KRD.TMPFILE = ask("File base name", KRD.TMPFILE.str());
    const std::string copies = ask("Copies", std::to_string(KRD.NCOPIAS));
    try {
      KRD.NCOPIAS = static_cast<int16_t>(std::stoi(copies));
    } catch (...) {
    }
    KRD.GENPRINT = ask("Printer", std::string(KRD.GENPRINT.view()));
    const std::string face = ask("Font for every control (blank: as designed)",
                                 KRD.SLCFONT ? KRD.TYPEFACE.str() : std::string());
    KRD.SLCFONT = face.empty() ? 0 : 1;
    if (!face.empty()) KRD.TYPEFACE = face;
    const std::string land = ask("Landscape (y/n)", KRD.LANDSCAPE ? "y" : "n");
    KRD.LANDSCAPE = (land == "y" || land == "Y") ? 1 : 0;
    for (;;) {
      const std::string a = ask("Confirm, cancel or give up (c/x/g)", "c");
      if (a == "c" || a == "C") return DialogAnswer::Confirm;
      if (a == "x" || a == "X") return DialogAnswer::Cancel;
      if (a == "g" || a == "G") return DialogAnswer::GiveUp;
    }
  }

  // The same fields and checks as on the terminal; the settings change only
  // when the user confirms.
  DialogAnswer browser_dialog() {
    DeviceSettings s = device_settings_from_globals();
    const DeviceCheck check = [](const DeviceSettings& answer, std::string* field) {
      const auto problem = check_device_settings(answer);
      if (!problem) return std::string();
      *field = problem->field;
      return device_problem_text(*problem);
    };
    switch (ask_device_in_browser(*o_.web, &s, check)) {
      case DeviceAnswer::Confirm:
        apply_device_settings(s);
        return DialogAnswer::Confirm;
      case DeviceAnswer::Cancel:
        return DialogAnswer::Cancel;
      case DeviceAnswer::GiveUp:
        break;
    }
    return DialogAnswer::GiveUp;
  }

  Database& db_;
  OperatorOptions o_;
  std::string error_;
};

}  // namespace

std::unique_ptr<OperatorLibrary> make_operator_library(Database& db, OperatorOptions options) {
  return std::make_unique<DbOperatorLibrary>(db, options);
}

}  // namespace ech35
