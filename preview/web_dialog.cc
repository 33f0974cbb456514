/*
 * Asks for the device settings through the web session: the current settings become a JSON view,
 * and the fields that come back become settings again. One copy taken at the start serves as the
 * base for both the check and the final result, so the values checked are converted just as those
 * stored. The KRD keys must match the data-field names of the page's form.
 */
#include "preview/web_dialog.h"

#include <nlohmann/json.hpp>

#include "preview/web_session.h"

namespace ech35 {
namespace {

using nlohmann::json;

json fields_of(const DeviceSettings& s) {
  return json{{"KRD:DESTINO", s.destination},   {"KRD:TMPFILE", s.tmpfile},   {"KRD:NCOPIAS", s.copies},
              {"KRD:GENPRINT", s.printer},  {"KRD:TYPEFACE", s.typeface}, {"KRD:LANDSCAPE", s.landscape}};
}

// Text and whole numbers both serve: 3 and "3" give "3". An absent key, a boolean or a fraction
// gives "".
std::string text_of(const json& fields, const char* key) {
  if (!fields.contains(key)) return {};
  const json& v = fields[key];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  return {};
}

// The process is not among the fields and is carried over from before; an absent field becomes
// empty or false, not its earlier value.
DeviceSettings settings_of(const json& fields, const DeviceSettings& before) {
  DeviceSettings s = before;
  s.destination = text_of(fields, "KRD:DESTINO");
  s.tmpfile = text_of(fields, "KRD:TMPFILE");
  s.copies = text_of(fields, "KRD:NCOPIAS");
  s.printer = text_of(fields, "KRD:GENPRINT");
  s.typeface = text_of(fields, "KRD:TYPEFACE");
  s.landscape = fields.contains("KRD:LANDSCAPE") && fields["KRD:LANDSCAPE"].is_boolean() &&
                fields["KRD:LANDSCAPE"].get<bool>();
  return s;
}

}  // namespace

DeviceAnswer ask_device_in_browser(WebSession& web, DeviceSettings* settings, const DeviceCheck& check) {
  const DeviceSettings before = *settings;
  const bool preview = web.Options().preview_follows;
  const json view = {
      {"view", "dialog"}, {"proceso", before.process}, {"fields", fields_of(before)}, {"preview", preview}};
  // An empty text accepts the answer, so cancel, or a null check, passes unchecked.
  const WebAnswerCheck answer_check = [&](const std::string& action, const json& fields, std::string* field) {
    if (action != "confirm" || !check) return std::string();
    return check(settings_of(fields, before), field);
  };
  const WebAnswer a = web.Ask(view, {"confirm", "cancel"}, answer_check,
                              {{"view", "wait"},
                               {"message", preview ? "Preparando las páginas…" : "Dispositivo aceptado"},
                               {"text", preview ? "La vista previa aparecerá aquí." : "Puede cerrar esta pestaña."}});
  // Without a preview to follow, the page has done its work.
  if (!preview) web.Stop();
  // Both early returns leave *settings as it came.
  if (a.kind != WebAnswer::Kind::Action) return DeviceAnswer::GiveUp;
  if (a.action == "cancel") return DeviceAnswer::Cancel;
  *settings = settings_of(a.fields, before);
  return DeviceAnswer::Confirm;
}

}  // namespace ech35
