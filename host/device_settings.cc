/*
 * Carries the print settings from the KRD globals into UTF-8 strings a dialog can edit, checks the
 * edited answers, and writes them back. The intended order is read, check, apply: applying reports
 * no problem of its own, so an answer must have passed the checks first. One classification of the
 * destination text serves the checks and the lookup of a queue name.
 */
#include "host/device_settings.h"

#include <cctype>
#include <cstdlib>

#include "base/cp1252.h"
#include "host/globals.h"
#include "base/text.h"
#include "report/print_job.h"

namespace ech35 {
namespace {

// The limits come from the globals' own declarations, so resizing a global moves its check along
// with it.
constexpr size_t kDestino = decltype(KRDGlobals::DESTINO)::kLength;
constexpr size_t kTmpfile = decltype(KRDGlobals::TMPFILE)::kLength;
constexpr size_t kPrinter = decltype(KRDGlobals::GENPRINT)::kCapacity;
constexpr size_t kTypeface = decltype(KRDGlobals::TYPEFACE)::kLength;

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string lower(std::string t) {
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// Miscased counts as unknown, so "DISCO" is refused rather than taken for a queue name.
bool destination_known(const std::string& destination) {
  const Destination d = destination_of(destination);
  return d != Destination::Miscased && d != Destination::Nothing;
}

// The copies as a number from 1 to 999; 0 when they are not one.
int copies_of(const std::string& text) {
  const std::string t = trim(text);
  // Three characters at most keep atoi far from overflow: " 12 " gives 12, while "1000" and "0012"
  // give 0. "000" passes the digit test and still ends as 0.
  if (t.empty() || t.size() > 3) return 0;
  for (char c : t)
    if (c < '0' || c > '9') return 0;
  return std::atoi(t.c_str());
}

}  // namespace

DeviceSettings device_settings_from_globals() {
  DeviceSettings s;
  s.process = to_utf8(KRD.PROCESO.trimmed());
  s.destination = to_utf8(KRD.DESTINO.trimmed());
  s.tmpfile = to_utf8(KRD.TMPFILE.trimmed());
  s.copies = std::to_string(KRD.NCOPIAS);
  s.printer = to_utf8(KRD.GENPRINT.trimmed());
  // With SLCFONT 0 the typeface shows blank even if TYPEFACE still holds a name.
  s.typeface = KRD.SLCFONT ? to_utf8(KRD.TYPEFACE.trimmed()) : std::string();
  s.landscape = KRD.LANDSCAPE != 0;
  return s;
}

// A field name that matches none of those listed yields no problem.
std::optional<DeviceProblem> check_device_field(const DeviceSettings& s, std::string_view field) {
  const struct {
    const char* field;
    const std::string DeviceSettings::*text;
    size_t capacity;
  } texts[] = {{"KRD:DESTINO", &DeviceSettings::destination, kDestino},
               {"KRD:TMPFILE", &DeviceSettings::tmpfile, kTmpfile},
               {"KRD:GENPRINT", &DeviceSettings::printer, kPrinter},
               {"KRD:TYPEFACE", &DeviceSettings::typeface, kTypeface}};
  if (field == "KRD:NCOPIAS")
    return copies_of(s.copies) == 0 ? std::optional<DeviceProblem>(DeviceProblem{"KRD:NCOPIAS", 0}) : std::nullopt;
  for (const auto& t : texts)
    if (field == t.field) {
      const std::string& text = s.*t.text;
      // A character without a Windows-1252 code does not survive the round trip, so the text comes
      // back different.
      if (text.find('\0') != std::string::npos || to_utf8(from_utf8(text)) != text)
        return DeviceProblem{t.field, t.capacity, true};
      // Measured after conversion, because an accented letter takes two bytes in UTF-8 but one
      // here. Trailing blanks do not count.
      if (rtrim(from_utf8(text)).size() > t.capacity) return DeviceProblem{t.field, t.capacity};
      // Comes after the length test, so the print server is not asked about a name that could not
      // be stored.
      if (field == "KRD:DESTINO" && !destination_known(text)) return DeviceProblem{t.field, t.capacity, false, true};
      // Depends on a second answer: a dialog asking field by field must have the destination in s
      // before it checks the file.
      if (field == "KRD:TMPFILE" && trim(text).empty() && writes_files(destination_of(s.destination)))
        return DeviceProblem{t.field, t.capacity, false, false, true};
    }
  return std::nullopt;
}

std::optional<DeviceProblem> check_device_settings(const DeviceSettings& s) {
  for (const char* field : {"KRD:DESTINO", "KRD:TMPFILE", "KRD:NCOPIAS", "KRD:GENPRINT", "KRD:TYPEFACE"})
    if (auto p = check_device_field(s, field)) return p;
  return std::nullopt;
}

// The order of the tests matters: exact "Disco" is taken before the lower-case comparison turns
// "disco" or "DISCO" into Miscased. The server is asked last, about names that match no keyword,
// and *queue is written only then, so a caller should initialise it.
Destination destination_of(const std::string& destination, Status* queue) {
  const std::string t = trim(destination), d = lower(t);
  if (t == "Disco") return Destination::Disco;
  if (d == "archivo") return Destination::Archivo;
  if (d == "metafile") return Destination::MetaFile;
  if (d.empty() || d == "impresora") return Destination::Printer;
  if (d == "disco") return Destination::Miscased;
  const Status known = print_queue_known(t);
  if (queue != nullptr) *queue = known;
  return known.ok() ? Destination::Queue : Destination::Nothing;
}

bool writes_files(Destination d) {
  return d == Destination::Disco || d == Destination::Archivo || d == Destination::MetaFile;
}

// An empty result covers the default printer and the file destinations as well as an unknown name.
std::string destination_queue(const std::string& destination) {
  return destination_of(destination) == Destination::Queue ? trim(destination) : std::string();
}

std::string device_problem_text(const DeviceProblem& p) {
  if (p.field == "KRD:NCOPIAS") return "Copias: escriba un número entero entre 1 y 999.";
  const char* label = p.field == "KRD:DESTINO"    ? "Destino"
                      : p.field == "KRD:TMPFILE"  ? "Archivo"
                      : p.field == "KRD:GENPRINT" ? "Impresora"
                                                  : "Fuente";
  if (p.characters) return std::string(label) + ": solo caracteres de Windows-1252.";
  if (p.destination)
    return "Destino: Disco, Archivo, MetaFile, Impresora o el nombre de una cola de impresión del servidor.";
  if (p.file_missing) return "Archivo: este destino escribe en el archivo que se nombre aquí.";
  // No flag set means the text was too long.
  return std::string(label) + ": a lo sumo " + std::to_string(p.capacity) + " caracteres.";
}

void apply_device_settings(const DeviceSettings& s) {
  KRD.DESTINO = from_utf8(s.destination);
  KRD.TMPFILE = from_utf8(s.tmpfile);
  // Copies that do not parse leave NCOPIAS as it was.
  if (const int n = copies_of(s.copies); n > 0) KRD.NCOPIAS = static_cast<int16_t>(n);
  KRD.GENPRINT = from_utf8(s.printer);
  const bool font = !trim(s.typeface).empty();
  KRD.SLCFONT = font ? 1 : 0;
  // A blank typeface leaves the old name in TYPEFACE; SLCFONT alone then says that it is not in
  // use.
  if (font) KRD.TYPEFACE = from_utf8(s.typeface);
  KRD.LANDSCAPE = s.landscape ? 1 : 0;
}

}  // namespace ech35
