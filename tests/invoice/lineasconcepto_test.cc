// LINEASCONCEPTO and CUENTAENTERS from one table of free texts.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/pipeline_fixture.h"

namespace ech35::testing {
namespace {

// Checks how the free text of an invoice header is split into the entries of LOC.CONCEPTO. Each
// row puts a text in the header record, calls LINEASCONCEPTO and compares the number of breaks in
// LOC.ENTERS and every entry, including those that must be blank. The same run serves all rows, so
// the entries are spoiled with old text before each call.
struct TextCase {
  const char* name;
  std::string text;
  int enters;
  std::vector<std::string> lines;  // entries from 1; the rest must be empty
};

// Longer than the 99 characters an entry keeps. It stands before the table because the table's
// initialiser reads it.
const std::string k120(120, 'a');

// A break is a carriage return plus whatever character follows. In "A\rXBC\rYD" the X and the Y
// are swallowed, leaving A, BC and D with two breaks. The break count is not limited by the ten
// entries: twelve lines still give 11.
const TextCase kTextCases[] = {
    {"empty text", "", 0, {}},
    {"no line break: the whole text without trailing blanks", "Servicios de marzo   ", 0, {"Servicios de marzo"}},
    {"a text longer than 99 characters is cut", k120, 0, {k120.substr(0, 99)}},
    {"A, line break, B", "A\r\nB", 1, {"A", "B"}},
    {"a text ending in a line break gives an empty last line", "A\r\n", 1, {"A", ""}},
    {"two line breaks in a row keep an empty line in its place", "A\r\n\r\nB", 2, {"A", "", "B"}},
    {"the character after a carriage return is skipped whatever it is", "A\rXBC\rYD", 2, {"A", "BC", "D"}},
    {"a lone line feed is text, not a break", "A\nB", 0, {"A\nB"}},
    {"trailing blanks of a line go, leading blanks stay; a line of blanks is empty",
     "A   \r\n   \r\n  B  ", 2, {"A", "", "  B"}},
    {"blanks after the last break are not a line of their own", "A\r\n   ", 1, {"A", ""}},
    {"a carriage return as the last character", "A\r", 1, {"A", ""}},
    {"twelve lines: the first ten are kept",
     "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12", 11,
     {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    {"a long line among others is cut to 99", "A\r\n" + k120 + "\r\nC", 2, {"A", k120.substr(0, 99), "C"}},
    // Longer than the header's 4000 characters: the lines come from the whole
    // text, and only then is each one cut.
    {"a first line of 5000 characters keeps the lines after it", std::string(5000, 'x') + "\r\nB\r\nC", 2,
     {std::string(99, 'x'), "B", "C"}},
    {"a line break just past the 4000th character", std::string(3999, 'y') + "Z\r\nB", 1,
     {std::string(99, 'y'), "B"}},
};

TEST(LINEASCONCEPTO, TableOfTexts) {
  PipelineHost p("sqlite");
  ech35::Run& r = p.start();
  for (const auto& c : kTextCases) {
    // Entries left by an earlier invoice must not survive.
    for (auto& e : r.LOC.CONCEPTO) e = "old";
    r.rec.FCT.DES_CONCEPTO = c.text;
    r.LINEASCONCEPTO();
    EXPECT_EQ(r.LOC.ENTERS, c.enters) << c.name;
    for (size_t i = 0; i < r.LOC.CONCEPTO.size(); ++i) {
      // Entries past the expected lines must be empty, so an "old" that was not cleared fails
      // here.
      const std::string want = i < c.lines.size() ? c.lines[i] : "";
      EXPECT_EQ(std::string(r.LOC.CONCEPTO[i].view()), want) << c.name << ", entry " << i + 1;
    }
    // Read with whole() because some texts exceed 4000 characters, and the part past that length
    // must survive the call too.
    EXPECT_EQ(r.rec.FCT.DES_CONCEPTO.whole(), c.text) << c.name << ": the text is only read";
  }
}

}  // namespace
}  // namespace ech35::testing
