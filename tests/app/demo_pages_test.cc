// The demo invoices as a reader sees them: on every page no two texts touch
// (their ink, from the page images), and every ordinary invoice adds up on
// the page.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "render/page_helpers.h"
#include "render/wmf.h"
#include "support/command.h"

namespace ech35::testing {
namespace {

namespace fs = std::filesystem;

// The two demo runs of scripts/demo: the standard rules and the
// concept-variable rules.
const char* const kRuns[] = {
    "--invoice 1001 --invoice 1002 --invoice 1003 --invoice 1004 --invoice 1005 --invoice 1006 --invoice 1007 "
    "--invoice \"O'BRIEN-1\"",
    "--app-type 1 --invoice 2001 --invoice 2002 --invoice 2003 --invoice 2005",
};

class DemoPages : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sh("demo-db demo.db"), 0); }

  int sh(const std::string& args) { return testing::run_ech35(args, dir_).status; }

  // Prints one demo run into page images; the summary and the pages.
  nlohmann::json print(const std::string& run, const std::string& out, std::vector<Page>* pages) {
    fs::create_directories(dir_ / out);
    EXPECT_EQ(sh("print --db demo.db --user ana --app FACTURACION --company 01 --dialog confirm --dest MetaFile "
                 "--tmpfile " + out + "/F --preview-answer close --summary " + out + "/s.json " + run),
              0);
    std::ifstream in(dir_ / out / "s.json");
    auto j = nlohmann::json::parse(in, nullptr, false);
    WmfReader reader;
    for (size_t i = 1; i <= j["pages"].size(); ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "/F%03zu.wmf", i);
      Page p;
      EXPECT_TRUE(reader.ReadFile((dir_ / out).string() + name, &p).ok()) << name;
      pages->push_back(std::move(p));
    }
    return j;
  }

  testing::TempDir temp_dir_;
  fs::path dir_ = temp_dir_.path();
};

TEST_F(DemoPages, NoTwoTextsOverlap) {
  for (size_t r = 0; r < std::size(kRuns); ++r) {
    std::vector<Page> pages;
    const auto summary = print(kRuns[r], "run" + std::to_string(r), &pages);
    ASSERT_FALSE(pages.empty());
    for (size_t i = 0; i < pages.size(); ++i) {
      const std::string invoice = summary["pages"][i]["invoice"];
      const auto ink = text_ink(pages[i]);
      ASSERT_GT(ink.size(), 50u);
      for (size_t a = 0; a < ink.size(); ++a)
        for (size_t b = a + 1; b < ink.size(); ++b) {
          EXPECT_FALSE(overlap(ink[a], ink[b]))
              << "invoice " << invoice << ": \"" << to_utf8(ink[a].run->text) << "\" and \""
              << to_utf8(ink[b].run->text) << "\"";
        }
    }
  }
}

// A printed amount in cents ("1,234.50" -> 123450; nothing -> 0).
int64_t cents(const nlohmann::json& fields, const std::string& name) {
  if (!fields.contains(name)) return 0;
  std::string digits;
  for (char c : fields[name].get<std::string>())
    if (c != ',' && c != '.') digits += c;
  return digits.empty() ? 0 : std::stoll(digits);
}

// What a reader checks with a pencil: the lines make the SUB-TOTAL, the IVA
// is 19 % of it, the base of the legal text is the SUB-TOTAL in whole pesos,
// and the TOTAL is the SUB-TOTAL plus the IVA less the withholdings, all as
// printed. 1007 shows 18 of its 21 lines on purpose.
TEST_F(DemoPages, OrdinaryInvoicesAddUpOnThePage) {
  size_t checked = 0;
  for (size_t r = 0; r < std::size(kRuns); ++r) {
    std::vector<Page> pages;
    const auto summary = print(kRuns[r], "run" + std::to_string(r), &pages);
    for (const auto& page : summary["pages"]) {
      if (page["invoice"] == "1007") continue;
      SCOPED_TRACE(page["invoice"].get<std::string>());
      const auto& f = page["fields"];
      int64_t lines = 0;
      for (int i = 1; i <= 18; ++i) lines += cents(f, "?LOC:VALOR_IPF_" + std::to_string(i));
      const int64_t subtotal = cents(f, "?LOC:SUBTOTAL"), iva = cents(f, "?LOC:IVA");
      EXPECT_EQ(lines, subtotal);
      EXPECT_EQ(iva, (subtotal * 19 + 50) / 100);
      EXPECT_EQ(f["?LOC:TASA"], "19 %");
      EXPECT_EQ(cents(f, "?LOC:TOTAL"), subtotal + iva - cents(f, "?LOC:VLR_RETEFUENTE") -
                                            cents(f, "?LOC:RETEIVA") - cents(f, "?LOC:RETECREE"));
      const std::string base = f["?MENSAJE1"];
      std::string digits;
      for (char c : base.substr(base.find("($") + 2)) {
        if (c == ')') break;
        if (c != '.') digits += c;
      }
      EXPECT_EQ(std::stoll(digits) * 100, (subtotal + 50) / 100 * 100) << base;
      ++checked;
    }
  }
  EXPECT_GE(checked, 10u);
}

}  // namespace
}  // namespace ech35::testing
