// The request read from its JSON text: every value fits its global whole or
// the request is refused with a line that says why.
#include "host/request.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cp1252.h"
#include "host/globals.h"

namespace ech35 {
namespace {

TEST(ParseRequest, RefusesWhatAGlobalCannotHoldWhole) {
  const struct {
    std::string text;
    const char* says;  // "" : read
  } cases[] = {
      {R"({"GLO:QGCIG": ["1001", "1002"], "KRD:TMPFILE": "out/F", "KRD:NCOPIAS": 2, "KRD:LANDSCAPE": true})", ""},
      {R"({})", ""},
      {R"(  {"GLO:CIAUSR": "01"}  )" "\n", ""},
      // Nothing may follow the value.
      {R"({"GLO:CIAUSR": "01"} {"GLO:CIAUSR": "02"})", "not valid JSON"},
      {R"({"GLO:CIAUSR": "01"} x)", "not valid JSON"},
      {R"({"GLO:QGCIG": ["1001"])", "not valid JSON"},
      {"", "not valid JSON"},
      {"\xff\xfe{}", "not valid JSON"},
      {R"(["1001"])", "must hold one JSON object"},
      {R"({"GLO:CIAUSR": "01", "GLO:CIAUSR": "02"})", "key GLO:CIAUSR is given twice"},
      {R"({"GLO:NOPE": 1})", "unknown key GLO:NOPE"},
      // What the refusal quotes of the file stays one line (found by the fuzz target).
      {R"({"\n-:NCOPIAS\u001b[31m": 1})", "unknown key \\x0A-:NCOPIAS\\x1B[31m"},
      {"{\"KRD:USUARIO\": \"a\\nb" + std::string(30, 'u') + "\"}", "KRD:USUARIO holds at most 30 characters: a\\x0Ab"},
      {R"({"GLO:QGCIG": "1001"})", "GLO:QGCIG must be a list"},
      {R"({"GLO:QGCIG": [1001]})", "an invoice consecutive must be a text"},
      {R"({"GLO:QGCIG": [["1001"]]})", "an invoice consecutive must be a text"},
      {"{\"GLO:QGCIG\": " + std::string(200, '[') + std::string(200, ']') + "}", "nests deeper"},
      // A consecutive with a zero byte or a character Windows-1252 lacks.
      {R"({"GLO:QGCIG": ["10\u000001"]})", "an invoice consecutive holds a zero byte"},
      {R"({"GLO:QGCIG": ["1001Ж"]})", "an invoice consecutive holds a character outside Windows-1252"},
      {R"({"GLO:QGCIG": ["Año-1001€"]})", ""},
      {"{\"GLO:QGCIG\": [\"" + std::string(41, '1') + "\"]}", "an invoice consecutive holds at most 40 characters"},
      // The queue's entries are checked as they are read; which refusal is
      // told stays the same: the first entry refused, in the keys' order,
      // after any fault of the text as a whole.
      {R"({"GLO:QGCIG": ["1001", 7, ["x"]]})", "an invoice consecutive must be a text"},
      {R"({"KRD:NCOPIAS": 0, "GLO:QGCIG": ["1001", {"a": "b"}]})", "an invoice consecutive must be a text"},
      {R"({"GLO:QGCIG": [7], "GLO:CIAUSR": 5})", "GLO:CIAUSR must be a text"},
      {R"({"GLO:QGCIG": [7], "GLO:QGCIG": []})", "key GLO:QGCIG is given twice"},
      {R"({"GLO:QGCIG": [7], "KRD:NCOPIAS": 0)", "not valid JSON"},
      {R"({"GLO:QGCIG": {"GLO:QGCIG": ["1001"]}})", "GLO:QGCIG must be a list"},
      {R"({"GLO:QGCIG": [], "KRD:TMPFILE": ["1001"]})", "KRD:TMPFILE must be a text"},
      // Every text global, at its length and one past it.
      {"{\"KRD:USUARIO\": \"" + std::string(30, 'u') + "\"}", ""},
      {"{\"KRD:USUARIO\": \"" + std::string(31, 'u') + "\"}", "KRD:USUARIO holds at most 30 characters"},
      {"{\"KRD:APLICACION\": \"" + std::string(13, 'a') + "\"}", "KRD:APLICACION holds at most 12"},
      {"{\"KRD:DESTINO\": \"" + std::string(10, 'd') + "\"}", "KRD:DESTINO holds at most 9"},
      {"{\"GLO:CIAUSR\": \"" + std::string(21, 'c') + "\"}", "GLO:CIAUSR holds at most 20"},
      {"{\"KRD:TMPFILE\": \"" + std::string(61, 't') + "\"}", "KRD:TMPFILE holds at most 60"},
      {"{\"KRD:GENPRINT\": \"" + std::string(31, 'p') + "\"}", "KRD:GENPRINT holds at most 30"},
      {"{\"KRD:TYPEFACE\": \"" + std::string(21, 'f') + "\"}", "KRD:TYPEFACE holds at most 20"},
      {"{\"GLO:EMPRESA\": \"" + std::string(100, 'e') + "\"}", ""},
      {R"({"KRD:USUARIO": "ana\u0000x"})", "KRD:USUARIO holds a zero byte"},
      {R"({"KRD:DESTINO": 7})", "KRD:DESTINO must be a text"},
      // Numbers in their ranges.
      {R"({"KRD:NCOPIAS": 0})", "KRD:NCOPIAS must be a whole number from 1 to 999"},
      {R"({"KRD:NCOPIAS": 70000})", "KRD:NCOPIAS must be a whole number from 1 to 999"},
      {R"({"KRD:NCOPIAS": 2.5})", "KRD:NCOPIAS must be a whole number"},
      {R"({"KRD:NCOPIAS": 18446744073709551615})", "KRD:NCOPIAS must be a whole number from 1 to 999"},
      {R"({"KRD:FONTSIZE": 0})", ""},  // each control keeps its own size
      {R"({"KRD:FONTSIZE": -1})", "KRD:FONTSIZE must be a whole number from 0 to 200"},
      {R"({"KRD:FONTSIZE": 201})", "KRD:FONTSIZE must be a whole number from 0 to 200"},
      {R"({"KRD:FONTSIZE": 200, "KRD:FONTSTYLE": 700, "KRD:FONTCOLOR": 255})", ""},
      {R"({"KRD:FONTSTYLE": 4294967296})", "KRD:FONTSTYLE must be a whole number from"},
      {R"({"KRD:SLCFONT": 2})", "KRD:SLCFONT must be true, false, 0 or 1"},
      {R"({"KRD:LANDSCAPE": "yes"})", "KRD:LANDSCAPE must be true, false, 0 or 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    const RequestResult r = parse_request(c.text);
    if (*c.says == '\0') {
      EXPECT_TRUE(r.request.has_value()) << r.error;
    } else {
      EXPECT_FALSE(r.request.has_value());
      EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
      EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    }
  }
}

TEST(ParseRequest, ReadValuesReachTheirGlobals) {
  reset_process_globals();
  const RequestResult r = parse_request(
      R"({"GLO:QGCIG": ["1001", "Año"], "GLO:CIAUSR": "01", "KRD:USUARIO": "ana", "KRD:APLICACION": "FACTURACION",
          "KRD:DESTINO": "Disco", "KRD:TMPFILE": "out/F", "KRD:NCOPIAS": 3, "KRD:FONTSIZE": 9, "KRD:SLCFONT": 1,
          "KRD:LANDSCAPE": false, "GLO:TP_APLICACION": "1"})");
  ASSERT_TRUE(r.request) << r.error;
  apply_request(*r.request);
  ASSERT_EQ(GLO.QGCIG.Records(), 2);
  ASSERT_EQ(GLO.QGCIG.Get(2), 0);
  EXPECT_EQ(GLO.QGCIG.CNSFCT.view(), from_utf8("Año"));
  EXPECT_EQ(GLO.QGCIG.Peek(1), "1001");
  // A second request adds to the queue; what was taken of it before stays.
  const auto taken = GLO.QGCIG.Entries();
  apply_request(*r.request);
  ASSERT_EQ(GLO.QGCIG.Records(), 4);
  EXPECT_EQ(GLO.QGCIG.Peek(3), "1001");
  EXPECT_EQ(GLO.QGCIG.Peek(4), from_utf8("Año"));
  EXPECT_EQ(taken->size(), 2u);
  GLO.QGCIG.Free();
  EXPECT_EQ(GLO.QGCIG.Records(), 0);
  EXPECT_EQ((*taken)[1], from_utf8("Año"));
  EXPECT_EQ(GLO.CIAUSR.view(), "01");
  EXPECT_EQ(KRD.USUARIO.view(), "ana");
  EXPECT_EQ(KRD.APLICACION.trimmed(), "FACTURACION");
  EXPECT_EQ(KRD.DESTINO.trimmed(), "Disco");
  EXPECT_EQ(KRD.TMPFILE.trimmed(), "out/F");
  EXPECT_EQ(KRD.NCOPIAS, 3);
  EXPECT_EQ(KRD.FONTSIZE, 9);
  EXPECT_EQ(KRD.SLCFONT, 1);
  EXPECT_EQ(KRD.LANDSCAPE, 0);
  EXPECT_EQ(GLO.TP_APLICACION.trimmed(), "1");
  reset_process_globals();
}

}  // namespace
}  // namespace ech35
