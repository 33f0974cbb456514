// Whole runs of ECH35 on the host's real services, their files going through
// a file system that fails what it is told to: every failure reaches the
// caller (exit status 4 and one line saying what, why and what to do), no
// file is under its final name unless whole, nothing is left behind.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <nlohmann/json.hpp>
#include <tuple>

#include "host/globals.h"
#include "host/run_report.h"
#include "host/services.h"
#include "platform/file_batch.h"
#include "platform/file_system.h"
#include "platform/leftovers.h"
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
  Seen Run(FileSystem& fs, const Ask& a, std::vector<const char*> invoices = {"1001", "1002", "1003"}) {
    Host& h = host();
    ServiceOptions so;
    so.dialog.answer = DialogAnswer::Confirm;
    so.dialog.interactive = false;
    so.preview.answer = a.print ? PreviewAnswer::Print : PreviewAnswer::Close;
    so.files = &fs;
    if (a.keep) so.report.keep_pages_dir = keep();
    HostServices services(h, *db, so);
    reset_process_globals();
    for (const char* c : invoices) GLO.QGCIG.Add(c);
    GLO.CIAUSR = "01";
    KRD.USUARIO = "ana";
    KRD.APLICACION = "FACTURACION";
    KRD.DESTINO = a.destination;
    KRD.TMPFILE = T();
    KRD.NCOPIAS = 1;
    // The run's files and the summary go in place together, as the command has it.
    FileBatch placement(fs);
    h.placement = &placement;
    ECH35();
    Seen s;
    s.error = h.outcome.error;
    if (!s.error.empty()) {
      h.placement = nullptr;
      return s;
    }
    RunReport r = report_run(h, services.data(), fs, summary());
    h.placement = nullptr;
    s.printed = h.outcome.printed && r.placed;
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
  // beside the outputs, nothing in TMPDIR, and every output
  // under its name either the earlier file untouched or whole.
  void ExpectWholeOrEarlier() {
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".part"), std::string::npos) << name;
      EXPECT_NE(name, "F.lock");
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "left in TMPDIR";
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
    if (s != "earlier summary") {
      EXPECT_NO_THROW(std::ignore = nlohmann::json::parse(s)) << "summary not whole";
    }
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
    if (a.keep) {
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keep()), {}), 3);
    }
  }

  // In memory where the machine has it: the runs sync their files, and many
  // runs on a disk would be slow.
  TempDir dir{"/dev/shm"};  // where the outputs go
  TempDir tmp{"/dev/shm"};  // TMPDIR: the pages' spool, the pictures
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
        // nothing; a link of an earlier file that fails is passed by (it is
        // renamed aside instead), and pages whose folder beside the output
        // cannot be made go to the spool; every other call the run needs.
        if (op != FsOp::Open && op != FsOp::Rename && op != FsOp::MakeDir) {
          EXPECT_EQ(s.end, RunEnd::Undelivered);
        }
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
      {"TMPDIR read-only: no spool", {"Archivo"}, FsOp::Create, 2, EACCES, false,
       {"pages 1 to 3 (invoices 1001 to 1003) not printed, the page images could not be written: "
        "{tmp}: Permission denied; make the folder writable or set TMPDIR to a folder with room"},
       {}, 0},
      {"page 2 not written", {"MetaFile"}, FsOp::Write, 2, ENOSPC, false,
       {"pages 2 to 3 (invoices 1002 to 1003) not printed, the page images could not be written: "
        "{T}.pages-ID/page00002.wmf: No space left on device; free space there or pass another --tmpfile"},
       {"{T}001.wmf"}, 1},
      {"disk full from page 2 on", {"MetaFile"}, FsOp::Write, 2, ENOSPC, true,
       {"description file {T}.wkr not written: {T}.wkr: No space left on device; no page was exported; free space "
        "there or pass another --tmpfile",
        "pages 2 to 3 (invoices 1002 to 1003) not printed, the page images could not be written: "
        "{T}.pages-ID/page00002.wmf: No space left on device; free space there or pass another --tmpfile",
        "summary {s} not written: {s}: No space left on device; free space there or pass another --summary"},
       {}, 1},
      {"a copy not put in place: none is", {"MetaFile"}, FsOp::Rename, 4, EIO, false,
       {"nothing of this run was put in place, the earlier files are as they were: {T}002.wmf: Input/output error"},
       {}, 3},
      // The description file syncs itself as it is written: the batch's own
      // syncs of the files it puts in place come after it.
      {"a copy not synced: none is in place", {"MetaFile"}, FsOp::Sync, 2, EIO, false,
       {"nothing of this run was put in place, the earlier files are as they were: {T}001.wmf: Input/output error"},
       {}, 3},
      {"description file not written", {"MetaFile"}, FsOp::Write, 5, ENOSPC, false,
       {"description file {T}.wkr not written: {T}.wkr: No space left on device; no page was exported; free space "
        "there or pass another --tmpfile"},
       {}, 3},
      {"description file not synced", {"MetaFile"}, FsOp::Sync, 1, EIO, false,
       {"description file {T}.wkr not written: {T}.wkr: Input/output error; no page was exported; pass another "
        "--tmpfile"},
       {}, 3},
      // The print file's first write (a print from its draft writes no page image).
      {"print file not written", {"Disco", true}, FsOp::Write, 1, ENOSPC, false,
       {"printing failed: print file {T} not written: {T}: No space left on device; free space there or pass another "
        "--tmpfile"},
       {}, 3},
      {"print file not put in place: nothing is", {"Disco", true}, FsOp::Rename, 2, EACCES, false,
       {"nothing of this run was put in place, the earlier files are as they were: {T}: Permission denied; make the "
        "folder writable"},
       {}, 3},
      {"marker file not created", {"Archivo"}, FsOp::Create, 1, EACCES, false,
       {"marker file {T}.krt not created: {T}.krt: Permission denied; make the folder writable or pass another "
        "--tmpfile"},
       {}, 3},
      {"summary not written", {""}, FsOp::Write, 4, ENOSPC, false,
       {"summary {s} not written: {s}: No space left on device; free space there or pass another --summary"}, {}, 3},
      {"summary not put in place", {""}, FsOp::Rename, 2, EIO, false,
       {"nothing of this run was put in place, the earlier files are as they were: {s}: Input/output error"}, {}, 3},
      {"pages not kept", {"", false, true}, FsOp::Rename, 1, EIO, false,
       {"page images not kept: {kept}/page00001.wmf: Input/output error; pass another --keep-pages"}, {}, 3},
      {"a kept page not synced", {"", false, true}, FsOp::Sync, 2, EIO, false,
       {"page images not kept: {kept}/page00002.wmf: Input/output error; pass another --keep-pages"}, {}, 3},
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
    // The pages folder's name is the system's choice.
    std::vector<std::string> got = s.failures;
    for (auto& l : got) l = std::regex_replace(l, std::regex("\\.pages-[a-z0-9]{8}\\.[A-Za-z0-9]{6}/"), ".pages-ID/");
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

// Every file under the output folder and its bytes.
std::map<std::string, std::string> files_in(const std::string& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    m[e.path().filename().string()] = std::filesystem::is_regular_file(e.path()) ? read_file(e.path()) : "(folder)";
  return m;
}

// A run stopped by a signal at each step in turn (the Nth call to the file
// system, N = 1, 2, ... until the run goes through), over an earlier export of
// other invoices with more pages: afterwards the folder holds the earlier
// files exactly, or this run's files (and the earlier copies above its last
// number, which no description lists), never a mix; the line says which;
// nothing temporary is left, in TMPDIR or beside the output.
TEST_F(FileFaults, StoppedAtAnyStepLeavesItsFilesOrTheEarlierOnes) {
  testing::exec(*db, R"sql(
INSERT INTO FCT VALUES ('2001', 'T1', 'FV-2001', '2023-01-01', '2023-01-31', 'Enero');
INSERT INTO FCT VALUES ('2002', 'T1', 'FV-2002', '2023-01-01', '2023-01-31', 'Enero');
INSERT INTO FCT VALUES ('2003', 'T1', 'FV-2003', '2023-01-01', '2023-01-31', 'Enero');
INSERT INTO FCT VALUES ('2004', 'T1', 'FV-2004', '2023-01-01', '2023-01-31', 'Enero');
INSERT INTO FCTI VALUES ('2001', 'SRV', 5, 'CR', '', '', 0);
INSERT INTO FCTI VALUES ('2002', 'SRV', 6, 'CR', '', '', 0);
INSERT INTO FCTI VALUES ('2003', 'SRV', 7, 'CR', '', '', 0);
INSERT INTO FCTI VALUES ('2004', 'SRV', 8, 'CR', '', '', 0);
)sql");
  const std::vector<const char*> earlier_invoices = {"2001", "2002", "2003", "2004"};
  for (const Ask& a : {Ask{"MetaFile"}, Ask{"Disco", true}}) {
    SCOPED_TRACE(a.destination);
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    // This run's files, and the earlier export's.
    ASSERT_EQ(Run(default_file_system(), a).end, RunEnd::Delivered);
    const auto ours = files_in(dir.path());
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    ASSERT_EQ(Run(default_file_system(), a, earlier_invoices).end, RunEnd::Delivered);
    const auto earlier = files_in(dir.path());
    ASSERT_NE(earlier, ours);
    // What the run leaves when it goes through: its own files over the earlier ones.
    auto placed = earlier;
    for (const auto& [name, bytes] : ours) placed[name] = bytes;
    for (int n = 1;; ++n) {
      SCOPED_TRACE("signal at call " + std::to_string(n));
      std::filesystem::remove_all(dir.path());
      std::filesystem::create_directories(dir.path());
      for (const auto& [name, bytes] : earlier) write_file(dir / name, bytes);
      const std::string err = tmp / "stderr";
      std::fflush(nullptr);
      const pid_t child = ::fork();
      if (child == 0) {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        remove_leftovers_on_signals(interrupted_line);
        FaultFileSystem fs;
        fs.SignalAt(n, SIGTERM);
        Run(fs, a);
        ::_exit(fs.AllCalls() >= n ? 100 : 0);  // 100: the signal did not end the run
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      std::string line = read_file(err);
      std::filesystem::remove(err);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_NE(WEXITSTATUS(status), 100) << "the signal was not acted on";
      EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "left in TMPDIR";
      const auto now = files_in(dir.path());
      if (WEXITSTATUS(status) == 0) {  // past the run's last call
        EXPECT_EQ(now, placed);
        break;
      }
      EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
      if (now == placed) {
        EXPECT_THAT(line, HasSubstr("interrupted by SIGTERM; the run's files were in place when it stopped"));
      } else {
        EXPECT_EQ(now, earlier) << "a mix of this run's files and the earlier ones";
        EXPECT_THAT(line, HasSubstr("interrupted by SIGTERM; nothing of this run was kept, earlier files are as they "
                                    "were"));
      }
      ASSERT_LT(n, 400);
    }
  }
}

}  // namespace
}  // namespace ech35
