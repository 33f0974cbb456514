// The device dialog's answers: what the KRD: globals can take.
#include "host/device_settings.h"

#include <gtest/gtest.h>

#include "host/globals.h"

namespace ech35 {
namespace {

// Answers that pass the check as they stand, so a refusal in a case below comes from what that
// case changes. Disco is a destination that needs a file, which is why tmpfile is filled.
DeviceSettings good() {
  DeviceSettings s;
  s.destination = "Disco";
  s.tmpfile = "out/F.pdf";
  s.copies = "1";
  s.printer = "PDF";
  return s;
}

// Texts are measured in the globals' own characters (Windows-1252: "ñ" and
// "€" are one each); trailing blanks are not kept, so they do not count.
TEST(DeviceSettings, RefusesWhatTheGlobalsCannotHold) {
  const struct {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(DeviceSettings&);
    const char* field;  // "" when taken
  } cases[] = {
      {"as requested", [](DeviceSettings&) {}, ""},
      {"999 copies", [](DeviceSettings& s) { s.copies = "999"; }, ""},
      {"copies with blanks", [](DeviceSettings& s) { s.copies = " 12 "; }, ""},
      {"0 copies", [](DeviceSettings& s) { s.copies = "0"; }, "KRD:NCOPIAS"},
      {"1000 copies", [](DeviceSettings& s) { s.copies = "1000"; }, "KRD:NCOPIAS"},
      {"negative copies", [](DeviceSettings& s) { s.copies = "-1"; }, "KRD:NCOPIAS"},
      {"fractional copies", [](DeviceSettings& s) { s.copies = "2.5"; }, "KRD:NCOPIAS"},
      {"no copies", [](DeviceSettings& s) { s.copies = ""; }, "KRD:NCOPIAS"},
      {"copies in words", [](DeviceSettings& s) { s.copies = "dos"; }, "KRD:NCOPIAS"},
      {"destination of 9", [](DeviceSettings& s) { s.destination = "Impresora"; }, ""},
      {"destination of 10", [](DeviceSettings& s) { s.destination = "Impresoras"; }, "KRD:DESTINO"},
      {"file of 60 with accents", [](DeviceSettings& s) { s.tmpfile = std::string(58, 'x') + "ñ€"; }, ""},
      {"file of 61", [](DeviceSettings& s) { s.tmpfile = std::string(61, 'x'); }, "KRD:TMPFILE"},
      {"file of 60 and blanks", [](DeviceSettings& s) { s.tmpfile = std::string(60, 'x') + "  "; }, ""},
      {"printer of 30", [](DeviceSettings& s) { s.printer = std::string(30, 'p'); }, ""},
      {"printer of 31", [](DeviceSettings& s) { s.printer = std::string(31, 'p'); }, "KRD:GENPRINT"},
      {"font of 21", [](DeviceSettings& s) { s.typeface = std::string(21, 'f'); }, "KRD:TYPEFACE"},
      // A character the global cannot hold would name another file or printer.
      {"file with a letter outside Windows-1252", [](DeviceSettings& s) { s.tmpfile = "out/\xD0\x96.pdf"; },
       "KRD:TMPFILE"},
      {"printer with a zero byte", [](DeviceSettings& s) { s.printer = std::string("PD\0F", 4); }, "KRD:GENPRINT"},
      {"destination that is no UTF-8", [](DeviceSettings& s) { s.destination = "Dis\xFF" "co"; }, "KRD:DESTINO"},
      // A mistyped destination would print to the default queue.
      {"destination mistyped", [](DeviceSettings& s) { s.destination = "Dsico"; }, "KRD:DESTINO"},
      {"destination in lower case", [](DeviceSettings& s) { s.destination = "disco"; }, "KRD:DESTINO"},
      {"destination archivo in lower case", [](DeviceSettings& s) { s.destination = "archivo"; }, ""},
      {"destination blank", [](DeviceSettings& s) { s.destination = ""; }, ""},
      {"a file destination without its file", [](DeviceSettings& s) { s.tmpfile = "  "; }, "KRD:TMPFILE"},
      {"the printer without a file", [](DeviceSettings& s) {
         // Both answers change: a blank file is refused under Disco, and only with the printer as
         // destination may it be missing.
         s.destination = "impresora";
         s.tmpfile = "";
       }, ""},
  };
  for (const auto& c : cases) {
    // Each case starts again from the good answers, so changes do not add up from row to row.
    DeviceSettings s = good();
    c.change(s);
    const auto problem = check_device_settings(s);
    // No problem counts as an empty field name, so one comparison covers both the answers taken
    // and those refused.
    EXPECT_EQ(problem ? problem->field : "", c.field) << c.what;
    if (problem) {
      EXPECT_FALSE(device_problem_text(*problem).empty());
      // The expected flags are worked out from the wording of the case's name, so renaming a case
      // can change what is expected. This one is set for an unknown destination, mistyped or in
      // lower case, but not for one that is too long or is no UTF-8.
      EXPECT_EQ(problem->destination, std::string(c.what).find("destination ") == 0 &&
                                          std::string(c.what).find(" of ") == std::string::npos &&
                                          std::string(c.what).find("UTF-8") == std::string::npos)
          << c.what;
      EXPECT_EQ(problem->file_missing, std::string(c.what).find("without its file") != std::string::npos);
      // Set when the text has a character the global cannot hold. Copies with blanks and the file
      // of 60 with accents also match " with ", but they are taken and never get here.
      EXPECT_EQ(problem->characters, std::string(c.what).find(" with ") != std::string::npos ||
                                         std::string(c.what).find("no UTF-8") != std::string::npos)
          << c.what;
    }
  }
}

// Confirmed answers land in the globals; a blank font keeps the design.
TEST(DeviceSettings, GoIntoTheGlobalsAndBack) {
  // The globals belong to the whole process, so they are reset here and again at the end to keep
  // these values out of other tests.
  reset_process_globals();
  KRD.PROCESO = "ECH35";
  // Starts with a chosen font, so that the blank typeface confirmed below has something to clear:
  // SLCFONT must go from 1 to 0.
  KRD.SLCFONT = 1;
  KRD.TYPEFACE = "Garamond";
  DeviceSettings s = device_settings_from_globals();
  EXPECT_EQ(s.process, "ECH35");
  EXPECT_EQ(s.typeface, "Garamond");
  s.destination = "Disco";
  s.tmpfile = "out/Factura-año.pdf";
  s.copies = " 3";
  s.printer = "PDF";
  s.typeface = " ";
  s.landscape = true;
  apply_device_settings(s);
  EXPECT_EQ(KRD.DESTINO.str(), "Disco");
  // The UTF-8 "ñ" of two bytes is held as the single byte F1, and reading the settings back below
  // gives UTF-8 again. The escape ends at the "o"; a letter from a to f there would be read as
  // part of it.
  EXPECT_EQ(KRD.TMPFILE.str(), "out/Factura-a\xf1o.pdf");
  EXPECT_EQ(KRD.NCOPIAS, 3);
  EXPECT_EQ(KRD.GENPRINT.str(), "PDF");
  EXPECT_EQ(KRD.SLCFONT, 0);
  EXPECT_EQ(KRD.LANDSCAPE, 1);
  const DeviceSettings back = device_settings_from_globals();
  EXPECT_EQ(back.tmpfile, "out/Factura-año.pdf");
  EXPECT_EQ(back.typeface, "");
  reset_process_globals();
}

}  // namespace
}  // namespace ech35
