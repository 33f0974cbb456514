// The device dialog on a terminal: one question a field, Enter keeps the
// value, answers the globals cannot hold asked again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/globals.h"
#include "host/host.h"
#include "host/operator_library.h"
#include "support/in_spanish.h"
#include "support/output_fakes.h"
#include "support/test_db.h"

namespace ech35 {
namespace {

using ::testing::HasSubstr;
using testing::output::MemoryTerminal;

// Each case runs the whole dialog through O_GETDEV on scripted input and then reads the result
// from the globals KRD and host(), where the dialog leaves it. A refused answer uses up one more
// input line, so a row with a bad answer needs an extra line to reach the same last question.
TEST(TerminalDialog, AsksEveryFieldAndAsksAgainWhatDoesNotFit) {
  // The lines of input answer, in order: destination, file, copies, printer, font, landscape, and
  // the closing question. In "copies asked again" two Enters pass the first two, 1000 and "dos"
  // are refused, 2 is taken, and four Enters keep the rest.
  const struct {
    const char* what;
    const char* input;
    const char* destination;
    // Compared as the global holds it, in Windows-1252: the año typed in UTF-8 is expected back as
    // a\xf1o.
    const char* tmpfile;
    int copies;
    const char* printer;
    uint8_t slcfont;
    uint8_t landscape;
    uint8_t response;  // GLOBALRESPONSE afterwards
    // Cancelling and giving up both leave response 0; what tells them apart is KRD.PROCESO, which
    // is blank only after giving up.
    bool gave_up;
    const char* said;  // "" when nothing particular
  } cases[] = {
      {"Enter keeps the request", "\n\n\n\n\n\n\n", "Disco", "out/F.pdf", 1, "PDF", 0, 0, 1, false, ""},
      {"the end of the input keeps it too", "", "Disco", "out/F.pdf", 1, "PDF", 0, 0, 1, false, ""},
      {"every field changed", "MetaFile\nout/año\n3\nOtra\nGaramond\ny\nc\n", "MetaFile", "out/a\xf1o", 3, "Otra",
       1, 1, 1, false, ""},
      {"copies asked again", "\n\n1000\ndos\n2\n\n\n\n\n", "Disco", "out/F.pdf", 2, "PDF", 0, 0, 1, false,
       "from 1 to 999"},
      {"a destination too long asked again", "Impresoras\nArchivo\n\n\n\n\n\n\n", "Archivo", "out/F.pdf", 1, "PDF", 0,
       0, 1, false, "at most 9 characters"},
      {"a printer too long asked again",
       "\n\n\nppppppppppppppppppppppppppppppp\n\n\n\n\n", "Disco", "out/F.pdf", 1, "PDF", 0, 0, 1, false,
       "at most 30 characters"},
      {"a file name outside Windows-1252 asked again", "\nout/\xD0\x96.pdf\nout/G.pdf\n\n\n\n\n\n", "Disco",
       "out/G.pdf", 1, "PDF", 0, 0, 1, false, "Windows-1252 characters only"},
      {"a bad value at the end of the input keeps the request", "\n\n0", "Disco", "out/F.pdf", 1, "PDF", 0, 0, 1,
       false, "from 1 to 999"},
      // A mistyped destination would print to the default queue.
      {"a destination that names nothing asked again", "Dsico\ndisco\nDisco\n\n\n\n\n\n\n", "Disco", "out/F.pdf", 1,
       "PDF", 0, 0, 1, false, "the name of a print queue"},
      {"a file destination without its file asked again", "MetaFile\n \nout/M\n\n\n\n\n\n", "MetaFile", "out/M",
       1, "PDF", 0, 0, 1, false, "this destination writes a file"},
      {"cancelled", "\n\n\n\n\n\nx\n", "Disco", "out/F.pdf", 1, "PDF", 0, 0, 0, false, ""},
      {"given up", "\n\n\n\n\n\nperhaps\ng\n", "Disco", "out/F.pdf", 1, "PDF", 0, 0, 0, true, ""},
  };
  // One database serves all the cases; what a case changes is in the globals, set anew at the top
  // of the loop.
  auto db = testing::make_test_db("sqlite");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_process_globals();
    host() = Host{};
    // These are the values that Enter, or the end of the input, must leave standing.
    KRD.PROCESO = "ECH35";
    KRD.DESTINO = "Disco";
    KRD.TMPFILE = "out/F.pdf";
    KRD.GENPRINT = "PDF";
    MemoryTerminal term(c.input);
    OperatorOptions o;
    o.interactive = true;
    o.out = term.out();
    o.in = term.in();
    // The library is a temporary that is gone after this statement, so the checks below rely on
    // the globals and the terminal alone.
    make_operator_library(*db, o)->O_GETDEV();
    EXPECT_EQ(KRD.DESTINO.str(), c.destination);
    EXPECT_EQ(KRD.TMPFILE.str(), c.tmpfile);
    EXPECT_EQ(KRD.NCOPIAS, c.copies);
    EXPECT_EQ(KRD.GENPRINT.str(), c.printer);
    EXPECT_EQ(KRD.SLCFONT, c.slcfont);
    EXPECT_EQ(KRD.LANDSCAPE, c.landscape);
    EXPECT_EQ(host().GLOBALRESPONSE, c.response);
    EXPECT_EQ(KRD.PROCESO.blank(), c.gave_up);
    const std::string said = term.written();
    EXPECT_THAT(said, HasSubstr("Output device for ECH35"));
    // An empty text is found in any output, so the rows without a message of their own pass here.
    EXPECT_THAT(said, HasSubstr(c.said));
  }
  reset_process_globals();
  host() = Host{};
}

// In Spanish the questions are Spanish and so are the answers: s/n for yes and
// no, a/c/d for aceptar, cancelar, desistir ("c" is cancelar there).
TEST(TerminalDialog, AsksInTheUsersLanguage) {
  testing::InSpanish es;
  // Five Enters lead to the landscape question. In the third row "quizá" is refused, n is taken,
  // and c then cancels: response 0 with PROCESO kept.
  const struct {
    const char* input;
    uint8_t landscape;
    uint8_t response;
    bool gave_up;
  } cases[] = {
      {"\n\n\n\n\ns\na\n", 1, 1, false},
      {"\n\n\n\n\nsí\n\n", 1, 1, false},
      {"\n\n\n\n\nquizá\nn\nc\n", 0, 0, false},
      {"\n\n\n\n\n\nd\n", 0, 0, true},
  };
  auto db = testing::make_test_db("sqlite");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    reset_process_globals();
    host() = Host{};
    KRD.PROCESO = "ECH35";
    MemoryTerminal term(c.input);
    OperatorOptions o;
    o.interactive = true;
    o.out = term.out();
    o.in = term.in();
    make_operator_library(*db, o)->O_GETDEV();
    EXPECT_EQ(KRD.LANDSCAPE, c.landscape);
    EXPECT_EQ(host().GLOBALRESPONSE, c.response);
    EXPECT_EQ(KRD.PROCESO.blank(), c.gave_up);
    const std::string said = term.written();
    EXPECT_THAT(said, HasSubstr("Dispositivo de salida para ECH35"));
    // The bracket shows the value Enter keeps, here the one from before the answer, so it is [n]
    // even in the rows that answer yes.
    EXPECT_THAT(said, HasSubstr("Horizontal (s/n) [n]"));
    EXPECT_THAT(said, HasSubstr("Aceptar, cancelar o desistir (a/c/d) [a]"));
  }
  // The globals outlive the test, so they are put back for whatever runs next in the process.
  reset_process_globals();
  host() = Host{};
}

}  // namespace
}  // namespace ech35
