// The run's outcome keeps its entries compactly (runs of alike counts, the
// consecutives read from the queue's entries); what it gives back must be
// what a plain list of every entry, changed the same way, holds, and so must
// the summary made of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "host/datamodule.h"
#include "host/globals.h"
#include "host/host.h"
#include "host/run_report.h"
#include "platform/file_system.h"
#include "support/host_fakes.h"
#include "support/temp_dir.h"
#include "support/wrappers.h"

namespace ech35 {
namespace {

using Invoice = RunOutcome::Invoice;

// Later word on the entries, after the selection: a problem for the entry of
// a page, or the pages from a page on lost.
struct Later {
  enum Kind { ProblemOfPage, DropFrom } kind;
  size_t page;
};

// The plain list, changed as the run changes it: the pages run through the
// entries in order.
struct Plain {
  std::vector<Invoice> entries;
  size_t pages() const {
    size_t n = 0;
    for (const auto& e : entries) n += static_cast<size_t>(e.pages);
    return n;
  }
  size_t OfPage(size_t p) const {
    size_t begin = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      const size_t end = begin + static_cast<size_t>(entries[i].pages);
      if (p >= begin && p < end) return i;
      begin = end;
    }
    return entries.size();
  }
  void Apply(const Later& l, const std::string& text) {
    if (l.kind == Later::ProblemOfPage) {
      if (const size_t i = OfPage(l.page); i < entries.size()) entries[i].problems.push_back(text);
      return;
    }
    size_t begin = 0;
    for (auto& e : entries) {
      const size_t end = begin + static_cast<size_t>(e.pages);
      const size_t from = std::max(begin, l.page);
      if (from < end) {
        const int out = static_cast<int>(end - from);
        e.pages -= out;
        e.problems.push_back(text + " " + std::to_string(out));
      }
      begin = end;
    }
  }
};

// The entry as the summary shows it, made as a JSON value.
nlohmann::json as_json(const Invoice& inv) {
  nlohmann::json j = {{"consecutive", to_utf8(inv.consecutive)}, {"rows", inv.rows}, {"pages", inv.pages}};
  if (!inv.problems.empty()) {
    std::vector<std::string> shown;
    for (const auto& p : inv.problems) shown.push_back(printable(p));
    j["problems"] = shown;
  }
  return j;
}

TEST(RunOutcome, TheCompactEntriesAreEveryEntryAndMakeTheSameSummary) {
  struct Case {
    const char* name;
    std::vector<Invoice> entries;  // consecutives "" here: they are the queue's
    std::vector<Later> later;
  };
  const Invoice one{"", 1, 1, {}}, none{"", 0, 0, {"no invoice header with consecutive X"}};
  const Invoice two{"", 2, 2, {}}, left_out{"", 1, 0, {"not printed: every header row was left out"}};
  const Invoice three{"", 3, 3, {"a \"quoted\"\nproblem \x01", "page 2 not exported"}};
  const std::vector<Invoice> mixed = {one, one, two, none, left_out, three, one, one, none, two, one};
  const Case cases[] = {
      {"no entry", {}, {}},
      {"every entry alike", {one, one, one, one, one}, {}},
      {"entries with problems and without pages", mixed, {}},
      {"problems of pages afterwards", mixed,
       {{Later::ProblemOfPage, 0}, {Later::ProblemOfPage, 3}, {Later::ProblemOfPage, 3}, {Later::ProblemOfPage, 9},
        {Later::ProblemOfPage, 11}, {Later::ProblemOfPage, 12}}},
      {"pages lost within an invoice", mixed, {{Later::DropFrom, 6}}},
      {"pages lost from an invoice's first page", mixed, {{Later::DropFrom, 5}}},
      {"every page lost", mixed, {{Later::DropFrom, 0}}},
      {"no page lost", mixed, {{Later::DropFrom, 12}}},
      {"the last alike page lost", {one, one, one}, {{Later::DropFrom, 2}, {Later::ProblemOfPage, 1}}},
  };
  // Queue entries: plain, Windows-1252, one longer than the record buffer
  // holds (the entry keeps what the buffer holds), and one the run could not
  // read (beyond the queue's end: "").
  auto queue_entry = [](size_t i) {
    if (i == 2) return std::string("A\xd1o-") + std::string(45, '7');
    return "FV" + std::to_string(1000 + i);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_process_globals();
    for (size_t i = 0; i + 1 < c.entries.size(); ++i) GLO.QGCIG.Add(queue_entry(i));
    Host h;
    h.GLOBALRESPONSE = 1;
    h.outcome.invoices.ReadFrom(GLO.QGCIG.Entries());
    Plain plain;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      Invoice e = c.entries[i];
      h.outcome.invoices.push_back(e);
      decltype(GLO.QGCIG.CNSFCT) buffer;
      buffer = GLO.QGCIG.Peek(static_cast<int>(i + 1));
      e.consecutive = std::string(buffer.view());
      plain.entries.push_back(e);
    }
    GLO.QGCIG.Add("added after the run");  // the queue changes; the outcome does not
    for (const Later& l : c.later) {
      if (l.kind == Later::ProblemOfPage) {
        h.outcome.invoices.AddProblem(h.outcome.invoices.OfPage(l.page), "page " + std::to_string(l.page));
        plain.Apply(l, "page " + std::to_string(l.page));
      } else {
        h.outcome.invoices.DropPagesFrom(l.page, [&](size_t entry, int out) {
          h.outcome.invoices.AddProblem(entry, "lost " + std::to_string(out));
        });
        plain.Apply(l, "lost");
      }
    }

    ASSERT_EQ(h.outcome.invoices.size(), plain.entries.size());
    size_t without = 0;
    for (size_t i = 0; i < plain.entries.size(); ++i) {
      const Invoice got = h.outcome.invoices[i];
      const Invoice& want = plain.entries[i];
      EXPECT_EQ(got.consecutive, want.consecutive) << i;
      EXPECT_EQ(got.rows, want.rows) << i;
      EXPECT_EQ(got.pages, want.pages) << i;
      EXPECT_EQ(got.problems, want.problems) << i;
      without += want.pages == 0 ? 1 : 0;
    }
    EXPECT_EQ(h.outcome.invoices.pages(), plain.pages());
    EXPECT_EQ(h.outcome.invoices.without_pages(), without);
    for (size_t p = 0; p <= plain.pages() + 1; ++p) {
      EXPECT_EQ(h.outcome.invoices.OfPage(p), plain.OfPage(p)) << "page " << p;
      const size_t i = plain.OfPage(p);
      EXPECT_EQ(h.outcome.page_invoice(p), i < plain.entries.size() ? plain.entries[i].consecutive : "") << p;
    }

    // The summary's list of invoices, written entry by entry, is the list
    // of every entry as the JSON library writes it.
    testing::TempDir dir;
    testing::NullDataModule dm(h.records);
    SummaryPages no_pages(default_file_system(), dir / "s.json");
    ASSERT_TRUE(report_run(h, dm, default_file_system(), dir / "s.json", &no_pages).failures.empty());
    nlohmann::json whole = {{"files", nlohmann::json::array()}, {"invoices", nlohmann::json::array()},
                            {"pages", nlohmann::json::array()}, {"printed", false},
                            {"problems", nlohmann::json::array()}, {"response", 1}};
    for (const auto& e : plain.entries) whole["invoices"].push_back(as_json(e));
    EXPECT_EQ(testing::read_file(dir / "s.json"), whole.dump(2) + "\n");
  }
}

}  // namespace
}  // namespace ech35
