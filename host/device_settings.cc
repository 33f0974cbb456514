#include "host/device_settings.h"

#include <cstdlib>

#include "base/cp1252.h"
#include "host/globals.h"
#include "base/text.h"

namespace ech35 {
namespace {

constexpr size_t kDestino = decltype(KRDGlobals::DESTINO)::kLength;
constexpr size_t kTmpfile = decltype(KRDGlobals::TMPFILE)::kLength;
constexpr size_t kPrinter = decltype(KRDGlobals::GENPRINT)::kCapacity;
constexpr size_t kTypeface = decltype(KRDGlobals::TYPEFACE)::kLength;

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The copies as a number from 1 to 999; 0 when they are not one.
int copies_of(const std::string& text) {
  const std::string t = trim(text);
  if (t.empty() || t.size() > 3) return 0;
  for (char c : t)
    if (c < '0' || c > '9') return 0;
  return std::atoi(t.c_str());
}

}  // namespace

DeviceSettings device_settings_from_globals() {
  DeviceSettings s;
  s.proceso = to_utf8(KRD.PROCESO.trimmed());
  s.destino = to_utf8(KRD.DESTINO.trimmed());
  s.tmpfile = to_utf8(KRD.TMPFILE.trimmed());
  s.copies = std::to_string(KRD.NCOPIAS);
  s.printer = to_utf8(KRD.GENPRINT.trimmed());
  s.typeface = KRD.SLCFONT ? to_utf8(KRD.TYPEFACE.trimmed()) : std::string();
  s.landscape = KRD.LANDSCAPE != 0;
  return s;
}

std::optional<DeviceProblem> check_device_settings(const DeviceSettings& s) {
  const auto too_long = [](const std::string& text, size_t capacity) {
    return rtrim(from_utf8(text)).size() > capacity;
  };
  if (too_long(s.destino, kDestino)) return DeviceProblem{"KRD:DESTINO", kDestino};
  if (too_long(s.tmpfile, kTmpfile)) return DeviceProblem{"KRD:TMPFILE", kTmpfile};
  if (copies_of(s.copies) == 0) return DeviceProblem{"KRD:NCOPIAS", 0};
  if (too_long(s.printer, kPrinter)) return DeviceProblem{"KRD:GENPRINT", kPrinter};
  if (too_long(s.typeface, kTypeface)) return DeviceProblem{"KRD:TYPEFACE", kTypeface};
  return std::nullopt;
}

std::string device_problem_text(const DeviceProblem& p) {
  if (p.field == "KRD:NCOPIAS") return "Copias: escriba un número entero entre 1 y 999.";
  const char* label = p.field == "KRD:DESTINO"    ? "Destino"
                      : p.field == "KRD:TMPFILE"  ? "Archivo"
                      : p.field == "KRD:GENPRINT" ? "Impresora"
                                                  : "Fuente";
  return std::string(label) + ": a lo sumo " + std::to_string(p.capacity) + " caracteres.";
}

void apply_device_settings(const DeviceSettings& s) {
  KRD.DESTINO = from_utf8(s.destino);
  KRD.TMPFILE = from_utf8(s.tmpfile);
  if (const int n = copies_of(s.copies); n > 0) KRD.NCOPIAS = static_cast<int16_t>(n);
  KRD.GENPRINT = from_utf8(s.printer);
  const bool font = !trim(s.typeface).empty();
  KRD.SLCFONT = font ? 1 : 0;
  if (font) KRD.TYPEFACE = from_utf8(s.typeface);
  KRD.LANDSCAPE = s.landscape ? 1 : 0;
}

}  // namespace ech35
