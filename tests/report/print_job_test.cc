// The print job on CUPS. The tests that need a print server use the private
// one of scripts/test-services/cups (ECH35_TEST_CUPS_SERVER and _QUEUE name it)
// and skip without it; those that need pages replayed skip while the replay
// is not available.
#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "report/print_job.h"
#include "render/replay.h"
#include "support/output_fakes.h"
#include "support/command.h"

namespace ech35 {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::output::write_test_page;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The standard output of a command.
std::string run(const std::string& command) { return testing::run_shell(command).out; }

// The text of every page of a PDF, in order, blanks stripped.
std::vector<std::string> page_texts(const std::string& pdf) {
  std::vector<std::string> pages;
  std::string cur;
  for (char c : run("pdftotext '" + pdf + "' - 2>/dev/null")) {
    if (c == '\f') {
      pages.push_back(cur);
      cur.clear();
    } else if (c != ' ' && c != '\n' && c != '\r') {
      cur += c;
    }
  }
  return pages;
}

// Three pages showing P1, P2 and P3; false (and the test skipped) when the
// replay cannot draw them yet.
bool three_pages(const TempDir& dir, std::vector<std::string>* pages) {
  for (int i = 1; i <= 3; ++i) {
    pages->push_back(dir / ("p" + std::to_string(i) + ".wmf"));
    write_test_page(pages->back(), "P" + std::to_string(i));
  }
  const Status s = render_pages({pages->front()}, dir / "probe.pdf", RenderFormat::Pdf);
  return s.ok();
}

// A closed port on this machine: a print server that is not there.
void no_server() { cupsSetServer("127.0.0.1:1"); }

bool test_server() {
  if (env("ECH35_TEST_CUPS_SERVER").empty()) return false;
  cupsSetServer(env("ECH35_TEST_CUPS_SERVER").c_str());
  return true;
}

// Print to file: every page once per copy, collated; fewer than one copy is one.
TEST(PrintJob, PrintToFileCollatesTheCopies) {
  TempDir dir;
  std::vector<std::string> pages;
  if (!three_pages(dir, &pages)) GTEST_SKIP() << "page replay is not available yet";
  no_server();  // printing to a file needs no print server
  struct Case {
    int copies;
    std::vector<std::string> texts;
  } cases[] = {
      {1, {"P1", "P2", "P3"}},
      {2, {"P1", "P2", "P3", "P1", "P2", "P3"}},
      {0, {"P1", "P2", "P3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("copies " + std::to_string(c.copies));
    auto job = make_print_job();
    job->print_to_file = true;
    job->printer_name = "PDF";
    job->file_name = dir / "out.pdf";
    job->copies = c.copies;
    const Status s = job->Print(pages);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_THAT(page_texts(dir / "out.pdf"), ElementsAreArray(c.texts));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf.part"));
  }
}

TEST(PrintJob, NothingToPrint) {
  TempDir dir;
  auto job = make_print_job();
  job->print_to_file = true;
  job->file_name = dir / "out.pdf";
  EXPECT_TRUE(job->Print({}).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

// A print that cannot be done says why.
TEST(PrintJob, FailuresAreErrors) {
  TempDir dir;
  std::vector<std::string> pages = {dir / "p.wmf"};
  write_test_page(pages[0], "P");
  struct Case {
    const char* name;
    bool needs_server;
    std::string printer;
    bool to_file;
    std::string file;
    const char* says;
  } cases[] = {
      {"no print server", false, "ech35test", false, "", "printer ech35test"},
      {"no printer at all", false, "", false, "", "no printer"},
      {"no such printer", true, "no-such-queue", false, "", "no such printer"},
      {"no print file named", false, "PDF", true, "", "no print file"},
      {"print file in a missing folder", false, "PDF", true, dir / "no/such/out.pdf", "print file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_server ? !test_server() : (no_server(), false)) {
      std::printf("skipped without the test print server: %s\n", c.name);
      continue;
    }
    auto job = make_print_job();
    job->printer_name = c.printer;
    job->print_to_file = c.to_file;
    job->file_name = c.file;
    const Status s = job->Print(pages);
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr(c.says));
    if (!c.file.empty()) {
      EXPECT_FALSE(std::filesystem::exists(c.file));
    }
  }
}

// The job's printer is the one named, else the system's default; the
// default is asked of the print server when the job first wants it, not when
// the job is made (a print into a file never asks), and only once.
TEST(PrintJob, FirstPrinterIsTheSystemDefaultAskedWhenWanted) {
  no_server();
  EXPECT_EQ(make_print_job(default_file_system(), "Q")->Printer(), "Q");
  auto none = make_print_job();
  EXPECT_EQ(none->Printer(), "") << "no server, no default";
  if (!test_server()) GTEST_SKIP() << "no test print server (scripts/test-services/cups)";
  EXPECT_EQ(none->Printer(), "") << "asked once";
  no_server();
  auto job = make_print_job();  // made while there is no server to ask
  ASSERT_TRUE(test_server());
  EXPECT_EQ(job->printer_name, "") << "the printer asked for: the default";
  EXPECT_EQ(job->Printer(), env("ECH35_TEST_CUPS_QUEUE"));
}

// Waits for the newest job of the queue to end; its state.
ipp_jstate_t wait_for_last_job(const std::string& queue, int after) {
  for (int i = 0; i < 600; ++i) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    int best = -1;
    for (int j = 0; j < n; ++j)
      if (jobs[j].id > after && (best < 0 || jobs[j].id > jobs[best].id)) best = j;
    const ipp_jstate_t state = best >= 0 ? jobs[best].state : IPP_JSTATE_PENDING;
    cupsFreeJobs(n, jobs);
    if (state >= IPP_JSTATE_CANCELED) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return IPP_JSTATE_PENDING;
}

int last_job_id(const std::string& queue) {
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  int id = 0;
  for (int j = 0; j < n; ++j) id = std::max(id, jobs[j].id);
  cupsFreeJobs(n, jobs);
  return id;
}

// A real queue whose device is a file receives a PDF with its copies: the
// queue's PDF filters make the copies, so the device file holds them all.
TEST(PrintJob, RealQueueReceivesTheCopies) {
  if (!test_server()) GTEST_SKIP() << "no test print server (scripts/test-services/cups)";
  const std::string queue = env("ECH35_TEST_CUPS_QUEUE2");
  const std::string output = env("ECH35_TEST_CUPS_OUTPUT2");
  TempDir dir;
  const std::string pdf = dir / "two.pdf";
  cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), 612, 792);
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_size(cr, 24);
  for (const char* text : {"A", "B"}) {
    cairo_move_to(cr, 72, 72);
    cairo_show_text(cr, text);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);

  const int before = last_job_id(queue);
  const Status s = send_to_printer(queue, pdf, 3);
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_EQ(wait_for_last_job(queue, before), IPP_JSTATE_COMPLETED);
  EXPECT_THAT(page_texts(output), ElementsAre("A", "B", "A", "B", "A", "B"));
}

// The job's own pages, replayed and printed on the real queue, two copies.
TEST(PrintJob, RealQueuePrintsTheJobsPages) {
  if (!test_server()) GTEST_SKIP() << "no test print server (scripts/test-services/cups)";
  const std::string queue = env("ECH35_TEST_CUPS_QUEUE");
  const std::string output = env("ECH35_TEST_CUPS_OUTPUT");
  TempDir dir;
  std::vector<std::string> pages;
  if (!three_pages(dir, &pages)) GTEST_SKIP() << "page replay is not available yet";
  auto job = make_print_job();
  EXPECT_EQ(job->Printer(), queue) << "the server's default";
  job->copies = 2;
  const int before = last_job_id(queue);
  const Status s = job->Print(pages);
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_EQ(wait_for_last_job(queue, before), IPP_JSTATE_COMPLETED);
  EXPECT_THAT(page_texts(output), ElementsAre("P1", "P2", "P3", "P1", "P2", "P3"));
}

}  // namespace
}  // namespace ech35
