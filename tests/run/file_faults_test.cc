// Whole runs of ECH35 on the host's real services, their files going through
// a file system that fails what it is told to: every failure reaches the
// caller (exit status 4 and one line saying what, why and what to do), no
// file is under its final name unless whole, nothing is left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "host/globals.h"
#include "host/run_report.h"
#include "host/services.h"
#include "platform/file_system.h"
#include "render/wmf.h"
#include "state/run_state.h"
#include "support/fault_fs.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace ech35 {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::FaultFileSystem;
using testing::FsOp;
using testing::read_file;
using testing::read_lines;
using testing::TempDir;
using testing::write_file;

constexpr const char* kInvoices = R"sql(
INSERT INTO PERMISOS VALUES ('ana', 'FACTURACION', 'ECH35');
INSERT INTO CIU VALUES ('05001', 'MEDELLIN');
INSERT INTO PRO VALUES ('T1', 'CLIENTE UNO S.A.', 'Calle 1', '555', '800.1', '1', '05001');
INSERT INTO IPF VALUES ('01', 'SRV', 'SERVICIO', 'S', 'CR', '1', '', '');
INSERT INTO FCT VALUES ('1001', 'T1', 'FV-1001', '2024-03-01', '2024-03-31', 'Marzo');
INSERT INTO FCT VALUES ('1002', 'T1', 'FV-1002', '2024-03-01', '2024-03-31', 'Marzo');
INSERT INTO FCT VALUES ('1003', 'T1', 'FV-1003', '2024-03-01', '2024-03-31', 'Marzo');
INSERT INTO FCTI VALUES ('1001', 'SRV', 1000, 'CR', '', '', 0);
INSERT INTO FCTI VALUES ('1002', 'SRV', 2000, 'CR', '', '', 0);
INSERT INTO FCTI VALUES ('1003', 'SRV', 3000, 'CR', '', '', 0);
)sql";

// How a run is asked for.
struct Ask {
  const char* destination = "MetaFile";
  bool print = false;     // the preview's answer
  bool keep = false;      // --keep-pages
};

struct Seen {
  RunEnd end = RunEnd::Delivered;
  std::vector<std::string> failures;
  std::string error;  // the run stopped as the command's own error
  bool printed = false;
};

class FileFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* t = std::getenv("TMPDIR")) saved_tmpdir_ = t;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    testing::exec(*db, kInvoices);
  }
  void TearDown() override {
    if (saved_tmpdir_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    reset_process_globals();
  }

  std::string T() const { return dir / "F"; }
  std::string summary() const { return dir / "s.json"; }
  std::string keep() const { return dir / "kept"; }

  // One run as the ech35 command makes it, its summary included.
  Seen Run(FileSystem& fs, const Ask& a) {
    Host& h = host();
    ServiceOptions so;
    so.dialog = OperatorOptions{DialogAnswer::Confirm, false};
    so.preview.answer = a.print ? PreviewAnswer::Print : PreviewAnswer::Close;
    so.files = &fs;
    if (a.keep) so.report.keep_pages_dir = keep();
    HostServices services(h, *db, so);
    reset_process_globals();
    for (const char* c : {"1001", "1002", "1003"}) GLO.QGCIG.Add(c);
    GLO.CIAUSR = "01";
    KRD.USUARIO = "ana";
    KRD.APLICACION = "FACTURACION";
    KRD.DESTINO = a.destination;
    KRD.TMPFILE = T();
    KRD.NCOPIAS = 1;
    ECH35();
    Seen s;
    s.error = h.outcome.error;
    s.printed = h.outcome.printed;
    if (!s.error.empty()) return s;
    RunReport r = report_run(h, services.data(), fs, summary());
    s.end = r.end;
    s.failures = r.failures;
    return s;
  }

  // The files of earlier runs that a failed run must leave as they were.
  void SeedEarlierFiles() {
    write_file(T(), "earlier print file");
    write_file(T() + ".wkr", "earlier description\r\n");
    write_file(T() + "002.wmf", "earlier page 2");
    write_file(summary(), "earlier summary");
  }

  // What must hold after any run, failed or not: no temporary or lock file
  // beside the outputs, no page folder or picture in TMPDIR, and every output
  // under its name either the earlier file untouched or whole.
  void ExpectWholeOrEarlier() {
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".part"), std::string::npos) << name;
      EXPECT_NE(name, "F.lock");
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "page folder left in TMPDIR";
    const std::string print = read_file(T());
    if (print != "earlier print file") {
      EXPECT_TRUE(print.starts_with("%PDF-") && print.ends_with("%%EOF\n")) << "print file not whole";
    }
    for (int n = 1; n <= 3; ++n) {
      const std::string page = T() + "00" + std::to_string(n) + ".wmf";
      if (!std::filesystem::exists(page) || read_file(page) == "earlier page 2") continue;
      Page p;
      EXPECT_TRUE(WmfReader().ReadFile(page, &p).ok()) << page << " not whole";
    }
    const std::string wkr = read_file(T() + ".wkr");
    if (wkr != "earlier description\r\n") {
      const auto lines = read_lines(T() + ".wkr");
      ASSERT_FALSE(lines.empty());
      for (size_t i = 1; i < lines.size(); ++i) {
        Page p;
        EXPECT_TRUE(WmfReader().ReadFile(lines[i], &p).ok()) << "listed but not a whole page: " << lines[i];
      }
    }
    const std::string s = read_file(summary());
    if (s != "earlier summary") EXPECT_NO_THROW((void)nlohmann::json::parse(s)) << "summary not whole";
  }

  // What a run that says it delivered must have delivered.
  void ExpectDelivered(const Ask& a) {
    const auto s = nlohmann::json::parse(read_file(summary()));
    EXPECT_EQ(s["pages"].size(), 3u);
    if (std::string(a.destination) == "MetaFile") {
      EXPECT_THAT(read_lines(T() + ".wkr"),
                  ElementsAre(::testing::_, T() + "001.wmf", T() + "002.wmf", T() + "003.wmf"));
    }
    if (std::string(a.destination) == "Disco" && a.print) {
      const std::string pdf = read_file(T());
      size_t pages = 0;
      for (size_t at = pdf.find("/Type /Page /"); at != std::string::npos; at = pdf.find("/Type /Page /", at + 1))
        ++pages;
      EXPECT_EQ(pages, 3u);
    }
    if (a.keep) EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keep()), {}), 3);
  }

  // In memory where the machine has it: the runs sync their files, and many
  // runs on a disk would be slow.
  TempDir dir{"/dev/shm"};  // where the outputs go
  TempDir tmp{"/dev/shm"};  // TMPDIR: the page folder, the pictures
  std::unique_ptr<Database> db = testing::make_test_db("sqlite");

 private:
  std::string saved_tmpdir_;
};

// Every call of every kind fails in turn (the Nth, N = 1, 2, ... until the run
// goes through untouched), for each destination: a run hit by a fault ends in
// status 4 with lines that name the error; a run that says it delivered did;
// the outputs are whole or the earlier ones; nothing is left behind.
TEST_F(FileFaults, EveryFailurePointOfEveryDestination) {
  const Ask asks[] = {{"MetaFile", false, false}, {"Disco", true, false}, {"Archivo", false, false},
                      {"", false, true}};
  const FsOp ops[] = {FsOp::Open,   FsOp::Create,  FsOp::Write, FsOp::Sync, FsOp::Close,
                      FsOp::Rename, FsOp::MakeDir, FsOp::SyncDir};
  for (const Ask& a : asks) {
    for (FsOp op : ops) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string("destination '") + a.destination + "', " + testing::fs_op_name(op) + " " +
                     std::to_string(n));
        std::filesystem::remove_all(keep());
        SeedEarlierFiles();
        FaultFileSystem fs;
        fs.Fail(op, n, EIO);
        const Seen s = Run(fs, a);
        ExpectWholeOrEarlier();
        ASSERT_TRUE(s.error.empty()) << s.error;
        if (!fs.Hit()) {
          EXPECT_EQ(s.end, RunEnd::Delivered);
          EXPECT_THAT(s.failures, ::testing::IsEmpty());
          ExpectDelivered(a);
          break;
        }
        // An open that fails where the run expects nothing there changes
        // nothing; every other call the run needs.
        if (op != FsOp::Open) EXPECT_EQ(s.end, RunEnd::Undelivered);
        if (s.end == RunEnd::Delivered) {
          ExpectDelivered(a);
        } else {
          EXPECT_EQ(s.end, RunEnd::Undelivered);
          ASSERT_FALSE(s.failures.empty());
          for (const auto& line : s.failures) {
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            EXPECT_THAT(line, HasSubstr(std::strerror(EIO)));
          }
        }
        ASSERT_LT(n, 200);
      }
    }
  }
}

// Named faults, one row each: the lines the caller reads (in order; {T} the
// output base, {tmp} TMPDIR, {s} the summary, {kept} the --keep-pages
// folder), what the description file lists after it (empty: the earlier one
// untouched), and how many pages the summary still says were made.
TEST_F(FileFaults, EachFailureGivesItsLine) {
  struct Case {
    const char* name;
    Ask ask;
    FsOp op;
    int n;
    int err;
    bool sticky;
    std::vector<std::string> lines;
    std::vector<std::string> listed;  // in the description file, after its first line
    size_t pages;                     // in the summary
    bool copied2 = false;             // {T}002.wmf is this run's
  } cases[] = {
      {"TMPDIR read-only: no page folder", {"MetaFile"}, FsOp::MakeDir, 1, EACCES, false,
       {"pages 1 to 3 (invoices 1001 to 1003) not printed, the page images could not be written: "
        "{tmp}/ech35-pages-XXXXXX: Permission denied; make the folder writable or set TMPDIR to a folder with room"},
       {}, 0},
      {"page 2 not written", {"MetaFile"}, FsOp::Write, 2, ENOSPC, false,
       {"pages 2 to 3 (invoices 1002 to 1003) not printed, the page images could not be written: "
        "{tmp}/PAGE2: No space left on device; free space there or set TMPDIR to a folder with room"},
       {"{T}001.wmf"}, 1},
      {"disk full from page 2 on", {"MetaFile"}, FsOp::Write, 2, ENOSPC, true,
       {"page 1 (invoice 1001) not exported: {T}001.wmf: No space left on device; free space there or pass another "
        "--tmpfile",
        "pages 2 to 3 (invoices 1002 to 1003) not printed, the page images could not be written: "
        "{tmp}/PAGE2: No space left on device; free space there or set TMPDIR to a folder with room",
        "summary {s} not written: {s}: No space left on device; free space there or pass another --summary"},
       {}, 1},
      {"copy of page 2 not written", {"MetaFile"}, FsOp::Write, 5, ENOSPC, false,
       {"page 2 (invoice 1002) not exported: {T}002.wmf: No space left on device; free space there or pass another "
        "--tmpfile"},
       {"{T}001.wmf", "{T}003.wmf"}, 3},
      {"copy of page 3 not put in place", {"MetaFile"}, FsOp::Rename, 3, EIO, false,
       {"page 3 (invoice 1003) not exported: {T}003.wmf: Input/output error; pass another --tmpfile"},
       {"{T}001.wmf", "{T}002.wmf"}, 3, true},
      {"copies not synced", {"MetaFile"}, FsOp::SyncDir, 1, EIO, false,
       {"page 1 (invoice 1001) not exported: {dir}: Input/output error; pass another --tmpfile",
        "page 2 (invoice 1002) not exported: {dir}: Input/output error; pass another --tmpfile",
        "page 3 (invoice 1003) not exported: {dir}: Input/output error; pass another --tmpfile"},
       {}, 3},
      {"description file not written", {"MetaFile"}, FsOp::Write, 8, ENOSPC, false,
       {"description file {T}.wkr not written: {T}.wkr: No space left on device; free space there or pass another "
        "--tmpfile"},
       {}, 3, true},
      {"description file not synced", {"MetaFile"}, FsOp::Sync, 1, EIO, false,
       {"description file {T}.wkr not written: {T}.wkr: Input/output error; pass another --tmpfile"}, {}, 3, true},
      {"print file not written", {"Disco", true}, FsOp::Write, 4, ENOSPC, false,
       {"printing failed: print file {T} not written: {T}: No space left on device; free space there or pass another "
        "--tmpfile"},
       {}, 3},
      {"print file not put in place", {"Disco", true}, FsOp::Rename, 1, EACCES, false,
       {"printing failed: print file {T} not written: {T}: Permission denied; make the folder writable or pass "
        "another --tmpfile"},
       {}, 3},
      {"marker file not created", {"Archivo"}, FsOp::Create, 1, EACCES, false,
       {"marker file {T}.krt not created: {T}.krt: Permission denied; make the folder writable or pass another "
        "--tmpfile"},
       {}, 3},
      {"summary not written", {""}, FsOp::Write, 4, ENOSPC, false,
       {"summary {s} not written: {s}: No space left on device; free space there or pass another --summary"}, {}, 3},
      {"summary not put in place", {""}, FsOp::Rename, 1, EIO, false,
       {"summary {s} not written: {s}: Input/output error; pass another --summary"}, {}, 3},
      {"page folder not kept", {"", false, true}, FsOp::Rename, 1, EIO, false,
       {"page images not kept: {kept}/page00001.wmf: Input/output error; pass another --keep-pages"}, {}, 3},
  };
  auto fill = [&](std::string line) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{T}", T()}, {"{tmp}", tmp.path()},
                              {"{s}", summary()}, {"{kept}", keep()}, {"{dir}", dir.path()}})
      for (size_t at; (at = line.find(key)) != std::string::npos;) line.replace(at, key.size(), value);
    return line;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(keep());
    SeedEarlierFiles();
    FaultFileSystem fs;
    fs.Fail(c.op, c.n, c.err, c.sticky);
    const Seen s = Run(fs, c.ask);
    ASSERT_TRUE(fs.Hit());
    EXPECT_EQ(s.end, RunEnd::Undelivered);
    std::vector<std::string> want;
    for (const auto& l : c.lines) want.push_back(fill(l));
    // The page folder's name is the system's choice.
    std::vector<std::string> got = s.failures;
    for (auto& l : got) {
      const size_t at = l.find("/ech35-pages-");
      if (at != std::string::npos && l.compare(at + 19, 16, "/page00002.wmf: ") == 0)
        l.replace(at, 19 + 14, "/PAGE2");
    }
    EXPECT_THAT(got, ElementsAreArray(want));
    ExpectWholeOrEarlier();
    EXPECT_EQ(read_file(T() + "002.wmf") == "earlier page 2", !c.copied2)
        << "a copy that failed leaves the earlier file of its name";
    if (c.listed.empty()) {
      EXPECT_EQ(read_file(T() + ".wkr"), "earlier description\r\n");
    } else {
      std::vector<std::string> listed;
      for (const auto& l : c.listed) listed.push_back(fill(l));
      auto lines = read_lines(T() + ".wkr");
      ASSERT_FALSE(lines.empty());
      lines.erase(lines.begin());
      EXPECT_EQ(lines, listed);
    }
    if (std::string(c.ask.destination) == "Disco") {
      EXPECT_EQ(read_file(T()), "earlier print file");
      EXPECT_FALSE(s.printed);
    }
    const std::string summary_text = read_file(summary());
    if (summary_text != "earlier summary") {
      const auto j = nlohmann::json::parse(summary_text);
      EXPECT_EQ(j["pages"].size(), c.pages);
      int pages = 0;
      for (const auto& inv : j["invoices"]) pages += inv["pages"].get<int>();
      EXPECT_EQ(pages, static_cast<int>(c.pages)) << "the invoices count only the pages printed";
      EXPECT_EQ(j["problems"].size(), want.size()) << "the summary lists the same failures";
      // A page that was not exported is said in its invoice's entry too.
      for (const auto& line : want) {
        const size_t from = line.find(" (invoice "), to = line.find(") not exported: ");
        if (from == std::string::npos || to == std::string::npos) continue;
        const std::string consecutive = line.substr(from + 10, to - from - 10);
        bool said = false;
        for (const auto& inv : j["invoices"])
          if (inv["consecutive"] == consecutive && inv.contains("problems"))
            for (const auto& p : inv["problems"]) said = said || line.rfind(p.get<std::string>(), 0) == 0;
        EXPECT_TRUE(said) << consecutive << " does not say: " << line;
      }
    }
  }
}

// A second run on an output base another run holds stops at once, as the
// command's own error, and writes nothing, not even its summary.
TEST_F(FileFaults, SecondRunOnTheSameOutputWritesNothing) {
  SeedEarlierFiles();
  std::unique_ptr<PathLock> first;
  ASSERT_TRUE(default_file_system().LockPath(T() + ".lock", &first).ok());
  for (const char* destination : {"MetaFile", "Disco", "Archivo"}) {
    SCOPED_TRACE(destination);
    const Seen s = Run(default_file_system(), {destination, true});
    EXPECT_EQ(s.error, T() + ": in use by another run (" + T() + ".lock is held); wait for it to end or pass another "
                                 "--tmpfile");
    EXPECT_EQ(read_file(summary()), "earlier summary");
    EXPECT_EQ(read_file(T()), "earlier print file");
    EXPECT_EQ(read_file(T() + ".wkr"), "earlier description\r\n");
    EXPECT_FALSE(std::filesystem::exists(T() + ".krt"));
    EXPECT_FALSE(std::filesystem::exists(T() + "001.wmf"));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  }
  // A run to the printer writes nothing under T and takes no lock.
  EXPECT_EQ(Run(default_file_system(), {""}).end, RunEnd::Delivered);
  first.reset();
  EXPECT_EQ(Run(default_file_system(), {"MetaFile"}).end, RunEnd::Delivered);
  EXPECT_FALSE(std::filesystem::exists(T() + ".lock"));
}

}  // namespace
}  // namespace ech35
