// The operator library: permissions from table PERMISOS, and the device dialog.
#include "host/operator_library.h"

#include <cstdio>
#include <string>

#include "base/cp1252.h"
#include "base/i18n.h"
#include "host/device_settings.h"
#include "host/db/database.h"
#include "host/globals.h"
#include "host/host.h"
#include "preview/web_dialog.h"
#include "report/print_job.h"

namespace ech35 {
namespace {

// The dialog on a terminal: one question a field, the current value in
// brackets (Enter keeps it), an answer the globals cannot hold asked again.
class TerminalDialog {
 public:
  // Both streams are borrowed: the dialog never closes them, so they must stay open until Ask
  // returns.
  TerminalDialog(std::FILE* out, std::FILE* in) : out_(out), in_(in) {}

  // Works on a local copy of the settings: each Field call loops until its value is accepted or
  // the input ends, then the copy goes back to the globals in one step.
  DialogAnswer Ask() {
    DeviceSettings s = device_settings_from_globals();
    std::fprintf(out_, "%s\n", trf("Output device for {}", s.process).c_str());
    Field(s, "KRD:DESTINO",
          tr("Destination (Disco, Archivo, MetaFile, Impresora or the name of a print queue; blank for the printer)"),
          &s.destination);
    Field(s, "KRD:TMPFILE", tr("File base name"), &s.tmpfile);
    // The count is edited as text like the other fields, so one Field loop serves them all.
    Field(s, "KRD:NCOPIAS", tr("Copies"), &s.copies);
    Field(s, "KRD:GENPRINT", tr("Printer"), &s.printer);
    Field(s, "KRD:TYPEFACE", tr("Font for every control (blank: as designed)"), &s.typeface);
    // eof_ is part of the exit test because Line returns at once when the input has ended; without
    // it an unrecognised default would be asked forever.
    for (;;) {
      const std::string land = Line(trf("Landscape ({})", yes_no_hint()), s.landscape ? yes_word() : no_word());
      if (is_yes(land) || is_no(land) || eof_) {
        s.landscape = is_yes(land);
        break;
      }
    }
    // Stored before the closing question, so the edited fields are in the globals whichever of the
    // three answers follows.
    apply_device_settings(s);
    // TRANSLATORS: the answers of the device dialog, "|"-separated, the first
    // the one-letter answer; the letters of the three must differ.
    const std::string confirm = tr("c|confirm"), cancel = tr("x|cancel"), give_up = tr("g|give up");
    // With the untranslated texts the prompt shows c/x/g, and c is the default in brackets.
    const std::string letters = first_answer(confirm) + "/" + first_answer(cancel) + "/" + first_answer(give_up);
    for (;;) {
      // An empty line or the end of the input yields the confirm letter, so a script that runs out
      // of answers confirms.
      const std::string a = Line(trf("Confirm, cancel or give up ({})", letters), first_answer(confirm));
      if (is_one_of(a, confirm)) return DialogAnswer::Confirm;
      if (is_one_of(a, cancel)) return DialogAnswer::Cancel;
      if (is_one_of(a, give_up)) return DialogAnswer::GiveUp;
    }
  }

 private:
  // The answer, or current at the end of the input or on an empty line.
  std::string Line(const std::string& prompt, const std::string& current) {
    std::fprintf(out_, "%s [%s]: ", prompt.c_str(), current.c_str());
    std::fflush(out_);
    std::string line;
    // An int, because a char could not tell EOF from the byte 0xFF.
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') line += static_cast<char>(c);
    // Input with CRLF line ends leaves a carriage return here, which would otherwise make an empty
    // line look like an answer.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A last line without a newline still counts as an answer; eof_ is set only by a later read
    // that finds nothing.
    if (c == EOF && line.empty()) {
      std::fprintf(out_, "\n");
      eof_ = true;
    }
    return line.empty() ? current : line;
  }

  // value must point into s: the answer is written there first, and the check then reads it
  // through s.
  void Field(DeviceSettings& s, std::string_view field, const std::string& prompt, std::string* value) {
    const std::string before = *value;
    for (;;) {
      *value = Line(prompt, *value);
      // A refused answer is put back to before, so the brackets show the earlier value again. At
      // the end of the input that value is kept even if the check refuses it, which ends the loop.
      const auto problem = check_device_field(s, field);
      if (!problem) return;
      // Capacity 0 marks the numeric field, so it is tested before the text problems; the length
      // message comes last, when no other cause is flagged.
      if (problem->capacity == 0) std::fprintf(out_, "  %s\n", tr("a whole number from 1 to 999, please"));
      else if (problem->destination)
        std::fprintf(out_, "  %s\n",
                     tr("Disco (with a capital D), Archivo, MetaFile, Impresora, blank, or the name of a print queue "
                        "(lpstat -e lists them), please"));
      else if (problem->file_missing)
        std::fprintf(out_, "  %s\n", tr("this destination writes a file: its name, please"));
      else if (problem->characters) std::fprintf(out_, "  %s\n", tr("Windows-1252 characters only, please"));
      else std::fprintf(out_, "  %s\n", trf("at most {} characters, please", problem->capacity).c_str());
      *value = before;
      if (eof_) return;
    }
  }

  std::FILE* out_;
  std::FILE* in_;
  bool eof_ = false;
};

class DbOperatorLibrary final : public OperatorLibrary {
 public:
  DbOperatorLibrary(Database& db, OperatorOptions o) : db_(db), o_(o) {}

  // A user may run a process when a row grants it, or grants every process
  // ('') of the application. The application is compared without its
  // trailing blanks.
  uint8_t O_VERIFI(std::string_view proceso, std::string_view aplicacion, std::string_view usuario) override {
    auto c = db_.Query(
        "SELECT 1 FROM PERMISOS WHERE USUARIO = ? AND APLICACION = ? AND (PROCESO = ? OR PROCESO = '')",
        {to_utf8(rtrim(usuario)), to_utf8(rtrim(aplicacion)), to_utf8(rtrim(proceso))});
    error_.clear();
    if (c->Next()) return 1;
    // Next returning false means either no row or a failed read. Only the first is recorded as a
    // refusal in the outcome; a failure returns 0 as well but leaves its reason in error_.
    if (!c->LastError().ok()) {
      error_ = "PERMISOS: " + c->LastError().message();
      return 0;
    }
    host().outcome.refused = RunOutcome::Refusal{to_utf8(rtrim(usuario)), to_utf8(rtrim(aplicacion)),
                                                  to_utf8(rtrim(proceso))};
    return 0;
  }

  std::string Error() const override { return error_; }

  void O_GETDEV() override {
    DialogAnswer answer = o_.answer;
    // The browser session wins over the terminal, and the preset answer stands only when neither
    // is in use.
    if (o_.web) answer = browser_dialog();
    else if (o_.interactive) answer = TerminalDialog(o_.out ? o_.out : stderr, o_.in ? o_.in : stdin).Ask();
    switch (answer) {
      case DialogAnswer::GiveUp:
        KRD.PROCESO = "";
        break;
      case DialogAnswer::Confirm:
        host().GLOBALRESPONSE = 1;
        // destination_queue gives an empty name when the destination is no queue, and the job's
        // printer then stays as it was.
        if (!o_.queue_named && host().print_job != nullptr)
          if (const std::string queue = destination_queue(to_utf8(KRD.DESTINO.trimmed())); !queue.empty())
            host().print_job->printer_name = queue;
        break;
      // Changes neither GLOBALRESPONSE nor KRD.PROCESO, so the caller can tell a cancel from both
      // other endings.
      case DialogAnswer::Cancel:
        break;
    }
  }

 private:
  // The same fields and checks as on the terminal; the settings change only
  // when the user confirms.
  DialogAnswer browser_dialog() {
    DeviceSettings s = device_settings_from_globals();
    // An empty text accepts the answer; otherwise the text is the message and field names the
    // entry it belongs to.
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

  // Held by reference, so the database must outlive this object.
  Database& db_;
  OperatorOptions o_;
  std::string error_;
};

}  // namespace

std::unique_ptr<OperatorLibrary> make_operator_library(Database& db, OperatorOptions options) {
  return std::make_unique<DbOperatorLibrary>(db, options);
}

}  // namespace ech35
