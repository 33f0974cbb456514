// How the host reports a run: the end it tells its caller and the lines of
// the failures, from the run's outcome and the data module's problems.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/cp1252.h"
#include "host/datamodule.h"
#include "host/globals.h"
#include "host/run_report.h"
#include "support/fault_fs.h"
#include "support/temp_dir.h"
#include "support/wrappers.h"

namespace ech35 {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// A data module that reads nothing and has the problems it is given.
class ProblemDataModule final : public ech35::testing::NullDataModule {
 public:
  ProblemDataModule(Records& r, std::vector<std::string> problems)
      : NullDataModule(r), problems_(std::move(problems)) {}
  std::vector<std::string> BackendProblems() const override { return problems_; }

 private:
  std::vector<std::string> problems_;
};

TEST(RunReport, AnyProblemOfARunThatRanIsUndelivered) {
  struct Case {
    uint8_t response;
    std::vector<std::string> run_problems, backend_problems;
    RunEnd end;
  } cases[] = {
      {1, {}, {}, RunEnd::Delivered},
      {1, {"printing failed: x"}, {}, RunEnd::Undelivered},
      {1, {}, {"FCTI: connection lost"}, RunEnd::Undelivered},
      {1, {"a"}, {"b"}, RunEnd::Undelivered},
      {2, {}, {}, RunEnd::Refused},
      {2, {}, {"PERMISOS: connection lost"}, RunEnd::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.run_problems) + ::testing::PrintToString(c.backend_problems));
    Host h;
    h.GLOBALRESPONSE = c.response;
    h.outcome.problems = c.run_problems;
    ProblemDataModule dm(h.records, c.backend_problems);
    const RunReport r = report_run(h, dm, default_file_system(), "");
    EXPECT_EQ(r.end, c.end);
    std::vector<std::string> all = c.run_problems;
    all.insert(all.end(), c.backend_problems.begin(), c.backend_problems.end());
    EXPECT_EQ(r.failures, all);
  }
}

// The summary holds the failures the caller is told of, and a summary that
// cannot be written is a failure of its own, the earlier file left as it was.
TEST(RunReport, SummaryWholeOrAFailure) {
  ech35::testing::TempDir dir{"/dev/shm"};  // in memory where there is one: the summary is synced
  Host h;
  h.GLOBALRESPONSE = 1;
  ProblemDataModule dm(h.records, {"FCTI: connection lost"});
  const std::string path = dir / "s.json";
  RunReport r = report_run(h, dm, default_file_system(), path);
  EXPECT_THAT(r.failures, ElementsAre("FCTI: connection lost"));
  const auto s = nlohmann::json::parse(ech35::testing::read_file(path));
  EXPECT_THAT(s["problems"].get<std::vector<std::string>>(), ElementsAre("FCTI: connection lost"));

  Host clean;
  clean.GLOBALRESPONSE = 1;
  ProblemDataModule none(clean.records, {});
  ech35::testing::FaultFileSystem fs;
  fs.Fail(ech35::testing::FsOp::Rename, 1, EACCES);
  r = report_run(clean, none, fs, path);
  EXPECT_EQ(r.end, RunEnd::Undelivered);
  EXPECT_THAT(r.failures, ElementsAre("summary " + path + " not written: " + path +
                                      ": Permission denied; make the folder writable or pass another --summary"));
  EXPECT_THAT(nlohmann::json::parse(ech35::testing::read_file(path))["problems"].get<std::vector<std::string>>(),
              ElementsAre("FCTI: connection lost"));
}

// The summary whose pages were streamed to its temporary file as they were
// printed is the summary made from the pages kept in memory, byte for byte:
// no page, pages with texts to escape, pages lost at the end; a write of the
// pages' file that fails leaves no summary and no file behind.
TEST(RunReport, AStreamedSummaryIsTheSummaryOfThePagesKept) {
  struct Case {
    const char* name;
    int pages, kept;  // pages printed, pages left after lost ones
    int fail_write;   // the write that fails (0 none)
  };
  const Case cases[] = {
      {"no page", 0, 0, 0}, {"three pages", 3, 3, 0}, {"pages lost", 3, 1, 0}, {"a failed write", 3, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::FaultFileSystem fs;
    if (c.fail_write != 0) fs.Fail(testing::FsOp::Write, c.fail_write, ENOSPC);
    Host h;
    h.GLOBALRESPONSE = 1;
    h.outcome.files = {"out/F"};
    // An invoice without a page, then one invoice a page.
    reset_process_globals();
    GLO.QGCIG.Add("1001");
    for (int i = 0; i < c.pages; ++i) GLO.QGCIG.Add("10" + std::to_string(i));
    h.outcome.invoices.ReadFrom(GLO.QGCIG.Entries());
    h.outcome.invoices.push_back({"", 1, 0, {}});
    SummaryPages streamed(fs, dir / "streamed.json");
    std::vector<PageFields> kept;
    for (int i = 0; i < c.pages; ++i) {
      PageFields p;
      p.fields = {{"?FCT:N_FACTURA", "FV-" + std::to_string(i)}, {"?LOC:MENSAJE", "l\xEDnea \"1\"\r\nl\xEDnea 2"},
                  {"?LOC:TOTAL", ""}};
      const std::string invoice = "10" + std::to_string(i);
      h.outcome.invoices.push_back({"", 1, i < c.kept ? 1 : 0, {}});
      streamed.Add(p, invoice);
      if (i < c.kept) kept.push_back(p);
    }
    ProblemDataModule dm(h.records, {});
    const RunReport r = report_run(h, dm, fs, dir / "streamed.json", &streamed);
    h.outcome.pages = kept;
    ASSERT_TRUE(write_summary(default_file_system(), dir / "kept.json", run_summary(h, dm)).ok());
    if (c.fail_write != 0) {
      ASSERT_EQ(r.failures.size(), 1u);
      EXPECT_THAT(r.failures[0], ::testing::HasSubstr("summary " + dir / "streamed.json" + " not written"));
      EXPECT_THAT(names_in(dir.path()), ElementsAre("kept.json"));
      continue;
    }
    EXPECT_THAT(r.failures, ::testing::IsEmpty());
    EXPECT_EQ(testing::read_file(dir / "streamed.json"), testing::read_file(dir / "kept.json"));
    const auto parsed = nlohmann::json::parse(testing::read_file(dir / "streamed.json"));
    EXPECT_EQ(parsed["pages"].size(), static_cast<size_t>(c.kept));
    EXPECT_THAT(names_in(dir.path()), ::testing::UnorderedElementsAre("kept.json", "streamed.json"));
  }
}

// The summary's entries are written as text, not built as JSON values: each
// must be what the JSON library's dump(2) of the entry gives, two levels in,
// for every kind of text a page or an invoice may hold.
std::string as_dumped(const nlohmann::json& entry) {
  std::string out = "    ";
  for (char c : entry.dump(2)) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

TEST(RunReport, SummaryEntriesAreWhatTheJsonLibraryWrites) {
  const std::string every_byte = [] {
    std::string t;
    for (int c = 1; c < 256; ++c) t += static_cast<char>(c);
    return t;
  }();
  const std::vector<PageFields> pages = {
      {},
      {{{"?FCT:N_FACTURA", "1001"}}},
      {{{"B", "2"}, {"A", "1"}, {"?LOC:TOTAL", "1,990,075.86"}, {"a", ""}}},
      {{{"X", "first"}, {"Y", "y"}, {"X", "last"}}},  // a name twice: the last value stands
      {{{"Q", "say \"hi\"\\ \b\f\n\r\t\x01\x1f\x7f end"}, {"Ñ", "Bogot\xe1 \x80 \x81 \xff"}}},
      {{{"ALL", every_byte}}},
  };
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    nlohmann::json fields = nlohmann::json::object();
    for (const auto& [name, text] : pages[i].fields) fields[to_utf8(name)] = to_utf8(text);
    const nlohmann::json entry = {{"invoice", to_utf8("FV-\xd1" + std::to_string(i))}, {"fields", fields}};
    EXPECT_EQ(summary_page_entry(pages[i], "FV-\xd1" + std::to_string(i)), as_dumped(entry));
  }
  const std::vector<RunOutcome::Invoice> invoices = {
      {"1001", 1, 1, {}},
      {"C\xf3" "digo \"x\"", 0, 0, {"no invoice header", "a \"quoted\"\nline", "stray \xff\x1b[2J"}},
      {every_byte, 3, 2, {""}},
  };
  for (size_t i = 0; i < invoices.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& inv = invoices[i];
    nlohmann::json entry = {{"consecutive", to_utf8(inv.consecutive)}, {"rows", inv.rows}, {"pages", inv.pages}};
    // A problem is shown as its line is: printable.
    for (const auto& p : inv.problems) entry["problems"].push_back(printable(p));
    EXPECT_EQ(summary_invoice_entry(inv), as_dumped(entry));
  }
}

}  // namespace
}  // namespace ech35
