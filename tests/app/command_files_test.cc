// The ech35 command's files against the real file system: status 4 and its
// one line when output is lost, links planted beside the outputs never
// followed, one run per output base, render's output whole or untouched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>

#include "host/db/sqlite_database.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "support/command.h"

namespace ech35 {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::read_file;
using testing::CommandResult;
using testing::read_lines;
using testing::run_ech35;
using testing::TempDir;
using testing::write_file;

using Result = CommandResult;

class CommandFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(run("demo-db " + db).status, 0); }

  Result run(const std::string& args, const std::string& env = "") { return run_ech35(args, "", env); }
  // Starts ech35 ARGS without waiting, with TMPDIR in dir/tmp and its stderr
  // in dir/stderr.txt; the child's process id (negative when it cannot start).
  pid_t start(const std::string& args) {
    const std::string cmd =
        "exec " + std::string(ECH35_BINARY) + " " + args + " </dev/null >/dev/null 2>" + dir / "stderr.txt";
    const std::string tmpdir = "TMPDIR=" + dir / "tmp";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::putenv(const_cast<char*>(tmpdir.c_str()));
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }
  std::string print(const std::string& dest) {
    return "print --db " + db + " --user ana --app FACTURACION --company 01 --dialog confirm --invoice 1001 " +
           "--invoice 1002 --dest " +
           dest + " --tmpfile " + T + (dest == "Disco" ? " --preview-answer print " : " ");
  }

  TempDir dir{"/dev/shm"};  // in memory where there is one: the runs sync their files
  std::string db = dir / "demo.db";
  std::string T = dir / "F";
};

// The spool of the pages cannot be made (TMPDIR missing, or a file): where
// something reads the page images (a second copy, pages kept), status 4, one
// line naming the invoices, the cause and what to do; nothing claimed
// printed, no print file. A print that its draft makes alone (one copy, the
// preview answered by option) writes no page image, and so needs no TMPDIR.
TEST_F(CommandFiles, NoRoomForThePagesIsStatusFourWhereThePagesAreRead) {
  write_file(dir / "a-file", "");
  const struct {
    std::string tmpdir, cause;
  } places[] = {{dir / "missing", "No such file or directory; create the folder or set TMPDIR"},
                {dir / "a-file", "Not a directory; create the folder or set TMPDIR"}};
  const struct {
    std::string options;
    bool read;  // the page images are read
  } runs[] = {{"", false}, {"--copies 2 ", true}, {"--keep-pages " + dir / "kept" + " ", true}};
  for (const auto& c : places) {
    for (const auto& k : runs) {
      SCOPED_TRACE(c.tmpdir + " " + k.options);
      fs::remove_all(T);
      const Result r = run(print("Disco") + k.options + "--summary " + dir / "s.json", "TMPDIR=" + c.tmpdir);
      const auto s = nlohmann::json::parse(read_file(dir / "s.json"));
      if (!k.read) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_THAT(read_file(T), StartsWith("%PDF-"));
        EXPECT_TRUE(s["printed"].get<bool>());
        EXPECT_EQ(s["pages"].size(), 2u);
        continue;
      }
      EXPECT_EQ(r.status, 4) << r.err;
      EXPECT_EQ(r.err_lines(), 1) << r.err;
      EXPECT_THAT(r.err, StartsWith("ech35: pages 1 to 2 (invoices 1001 to 1002) not printed"));
      EXPECT_THAT(r.err, HasSubstr(c.cause));
      EXPECT_FALSE(fs::exists(T));
      EXPECT_FALSE(s["printed"].get<bool>());
      EXPECT_TRUE(s["pages"].empty());
      EXPECT_EQ(s["problems"].size(), 1u);
    }
  }
  // A summary that cannot be written is a failure of its own.
  const Result r = run(print("MetaFile") + "--summary " + dir / "no/such/s.json");
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "ech35: summary " + dir / "no/such/s.json" + " not written: " + dir / "no/such/s.json" +
                       ": No such file or directory; create the folder or pass another --summary\n");
}

// A print made without page images is the print made with them: the same
// PDF, the same summary, the same (empty) stderr; the images of the run that
// keeps them are its pages.
TEST_F(CommandFiles, APrintWithoutPageImagesIsThePrintWithThem) {
  const std::string env = "SOURCE_DATE_EPOCH=1767225600 TMPDIR=" + dir.path();
  const std::string args = print("Disco") + "--invoice 1003 --summary " + dir / "s.json";
  const Result with = run(args + " --keep-pages " + dir / "kept", env);
  ASSERT_EQ(with.status, 0) << with.err;
  const std::string pdf = read_file(T), summary = read_file(dir / "s.json");
  const auto pages = nlohmann::json::parse(summary)["pages"].size();
  EXPECT_GT(pages, 0u);
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(dir / "kept"), fs::directory_iterator())), pages);
  fs::remove(T);
  fs::remove(dir / "s.json");
  const Result without = run(args, env);
  ASSERT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(without.err, with.err);
  EXPECT_TRUE(read_file(T) == pdf) << "the PDFs differ";
  EXPECT_EQ(read_file(dir / "s.json"), summary);
}

// Links planted where the earlier versions put their temporary files, and at
// the marker file's name: the run writes its files, the links' targets stay as
// they were, nothing is written through a link.
TEST_F(CommandFiles, PlantedLinksAreNotFollowed) {
  write_file(dir / "precious", "keep me");
  for (const std::string& name : {T + ".part", T + "001.wmf.part", T + ".wkr.part", dir / "s.json.tmp"})
    fs::create_symlink(dir / "precious", name);
  fs::create_symlink(dir / "precious", T + ".krt");
  EXPECT_EQ(run(print("MetaFile") + "--summary " + dir / "s.json").status, 0);
  EXPECT_EQ(run(print("Disco")).status, 0);
  const Result archivo = run(print("Archivo"));
  EXPECT_EQ(archivo.status, 0) << archivo.err;
  EXPECT_EQ(read_file(dir / "precious"), "keep me");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(T + ".krt"))) << "the link is replaced by the marker";
  EXPECT_EQ(fs::file_size(T + ".krt"), 0u);
  EXPECT_THAT(read_file(T), StartsWith("%PDF-"));
  EXPECT_TRUE(fs::exists(T + "002.wmf"));
  EXPECT_NO_THROW(std::ignore = nlohmann::json::parse(read_file(dir / "s.json")));
  // A link at the lock's name stops the run before it writes anything.
  fs::create_symlink(dir / "precious", T + ".lock");
  const Result locked = run(print("MetaFile"));
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.err_lines(), 1);
  EXPECT_THAT(locked.err, HasSubstr(T + ": the run's lock cannot be taken"));
  EXPECT_EQ(read_file(dir / "precious"), "keep me");
}

// While one run holds T, another on the same T stops at once with status 1
// and one line, leaving the files as they were; once it is free, runs go on.
TEST_F(CommandFiles, TwoRunsOnOneOutput) {
  ASSERT_EQ(run(print("MetaFile")).status, 0);
  const std::string page = read_file(T + "001.wmf");
  std::unique_ptr<PathLock> other;
  ASSERT_TRUE(default_file_system().LockPath(T + ".lock", &other).ok());
  for (const char* dest : {"MetaFile", "Disco", "Archivo"}) {
    const Result r = run(print(dest) + "--summary " + dir / "s.json");
    EXPECT_EQ(r.status, 1) << dest;
    EXPECT_EQ(r.err, "ech35: " + T + ": in use by another run (" + T +
                         ".lock is held); wait for it to end or pass another --tmpfile\n");
  }
  EXPECT_FALSE(fs::exists(dir / "s.json"));
  EXPECT_FALSE(fs::exists(T));
  EXPECT_FALSE(fs::exists(T + ".krt"));
  EXPECT_EQ(read_file(T + "001.wmf"), page);
  other.reset();
  EXPECT_EQ(run(print("Disco")).status, 0);
}

// Whatever stops a run, its pages and temporary files go: an amount no
// format was made for (1e308) ends the run without anything in TMPDIR, a
// lock file or a temporary file left, and not by a crash.
TEST_F(CommandFiles, NothingLeftBehindWhateverStopsTheRun) {
  {
    Status st;
    auto d = open_sqlite(db, false, &st);
    ASSERT_TRUE(st.ok()) << st.message();
    ASSERT_TRUE(d->ExecuteScript("UPDATE FCTI SET VALOR = 1e308 WHERE CNSFCT = '1002'").ok());
  }
  fs::create_directory(dir / "tmp");
  const Result r = run(print("Disco"), "TMPDIR=" + dir / "tmp");
  EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 4) << r.status << " " << r.err;
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
    EXPECT_NE(e.path().filename(), "F.lock");
  }
}

// ech35 render writes its output whole or not at all: a failed render leaves
// the earlier file, a good one replaces it, and no temporary file stays.
TEST_F(CommandFiles, RenderOutputIsWholeOrUntouched) {
  ASSERT_EQ(run(print("MetaFile")).status, 0);
  write_file(dir / "bad.wmf", "not a metafile");
  for (const char* out : {"out.pdf", "out.png", "out.svg"}) {
    SCOPED_TRACE(out);
    write_file(dir / out, "earlier");
    EXPECT_EQ(run("render " + dir / "bad.wmf" + " " + dir / out).status, 1);
    EXPECT_EQ(read_file(dir / out), "earlier");
    EXPECT_EQ(run("render " + T + "001.wmf " + dir / out).status, 0);
    EXPECT_NE(read_file(dir / out), "earlier");
  }
  // A PDF whose second page fails is not put in place with its first.
  write_file(dir / "out.pdf", "earlier");
  EXPECT_EQ(run("render " + T + "001.wmf " + dir / "bad.wmf" + " " + dir / "out.pdf").status, 1);
  EXPECT_EQ(read_file(dir / "out.pdf"), "earlier");
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}

// A run stopped by SIGINT, SIGTERM or SIGHUP in the middle of a large batch:
// status 128 + the signal and one line naming it; the earlier outputs of the
// same names (and the earlier summary) are as they were, and no temporary
// file, lock file or pages folder stays.
TEST_F(CommandFiles, InterruptedRunRemovesWhatIsNotWhole) {
  const struct {
    int signal;
    const char* name;
    const char* dest;
  } cases[] = {{SIGINT, "SIGINT", "Disco"},   {SIGTERM, "SIGTERM", "Disco"},   {SIGHUP, "SIGHUP", "Disco"},
               {SIGINT, "SIGINT", "MetaFile"}, {SIGTERM, "SIGTERM", "MetaFile"}, {SIGHUP, "SIGHUP", "MetaFile"}};
  fs::create_directory(dir / "tmp");
  // A large batch, in a request file: as options it would pass the system's
  // bound on one argument.
  std::string many = "{\"GLO:QGCIG\": [";
  for (int i = 0; i < 20000; ++i) many += i == 0 ? "\"1001\"" : ", \"1001\"";
  write_file(dir / "many.json", many + "]}");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.dest);
    ASSERT_EQ(run(print(c.dest) + "--summary " + dir / "s.json").status, 0);
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.is_regular_file()) before[e.path().filename()] = read_file(e.path());
    ASSERT_GT(before.size(), 2u);

    const pid_t pid = start(print(c.dest) + "--request " + dir / "many.json" + " --summary " + dir / "s.json");
    ASSERT_GE(pid, 0);
    // In progress: the summary's pages are being written beside the output,
    // and so are the print file (Disco) or the pages to become the copies
    // (MetaFile, in a folder beside them).
    bool in_progress = false;
    for (int i = 0; i < 20000 && !in_progress; ++i) {
      std::error_code ec;
      size_t pages = 0;
      bool part = false;
      for (const auto& e : fs::directory_iterator(dir.path(), ec)) {
        part = part || e.path().extension() == ".part";
        if (e.path().filename().string().starts_with("F.pages-"))
          for (const auto& p : fs::directory_iterator(e.path(), ec)) pages += p.path().extension() == ".wmf";
      }
      in_progress = part && (std::string(c.dest) == "Disco" || pages >= 50);
      if (!in_progress) ::usleep(1000);
    }
    EXPECT_TRUE(in_progress);
    ASSERT_EQ(::kill(pid, c.signal), 0);
    int rc = 0;
    ASSERT_EQ(::waitpid(pid, &rc, 0), pid);
    ASSERT_TRUE(WIFEXITED(rc)) << rc;
    EXPECT_EQ(WEXITSTATUS(rc), 128 + c.signal);
    const std::string err = read_file(dir / "stderr.txt");
    fs::remove(dir / "stderr.txt");
    EXPECT_EQ(err, "ech35: interrupted by " + std::string(c.name) +
                       "; nothing of this run was kept, earlier files are as they were; run it again\n");
    // The database is in WAL mode: a reader stopped by a signal leaves the
    // database's own shared-memory and log files, which its next opening
    // takes up (they are SQLite's, never the run's, and must not be removed
    // while another connection may use them).
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.is_regular_file() && e.path() != db + "-wal" && e.path() != db + "-shm")
        after[e.path().filename()] = read_file(e.path());
    EXPECT_TRUE(after == before) << "files differ from the earlier run's";
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  }
}

// Stopped while the browser preview waits for its answer: the preview's
// folder goes, and so does the output's lock.
TEST_F(CommandFiles, InterruptedPreviewRemovesItsFolders) {
  fs::create_directory(dir / "tmp");
  const std::string url = dir / "url.txt";
  // The browser's page answers the preview: no --preview-answer beside it.
  std::string args = print("Disco");
  args.erase(args.find("--preview-answer print "), std::string("--preview-answer print ").size());
  const pid_t pid = start(args + "--preview web --no-browser --preview-url-file " + url);
  ASSERT_GE(pid, 0);
  for (int i = 0; i < 20000 && !(fs::exists(url) && fs::file_size(url) > 0); ++i) ::usleep(1000);
  ASSERT_TRUE(fs::exists(url));
  EXPECT_FALSE(fs::is_empty(dir / "tmp"));
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  int rc = 0;
  ASSERT_EQ(::waitpid(pid, &rc, 0), pid);
  ASSERT_TRUE(WIFEXITED(rc)) << rc;
  EXPECT_EQ(WEXITSTATUS(rc), 128 + SIGINT);
  EXPECT_THAT(read_file(dir / "stderr.txt"), HasSubstr("\nech35: interrupted by SIGINT; nothing of this run was kept"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  EXPECT_FALSE(fs::exists(T + ".lock"));
  EXPECT_FALSE(fs::exists(T + ".pdf"));
}

// Killed outright (SIGKILL: nothing of the run can act), a run leaves its
// temporary files and the folder of its pages behind; the next run on the same
// output finds them, removes them with one line, and leaves nothing of either.
TEST_F(CommandFiles, KilledRunsLeftoversGoWithTheNextRun) {
  fs::create_directory(dir / "tmp");
  std::string many = "{\"GLO:QGCIG\": [";
  for (int i = 0; i < 20000; ++i) many += i == 0 ? "\"1001\"" : ", \"1001\"";
  write_file(dir / "many.json", many + "]}");
  const pid_t pid = start(print("MetaFile") + "--request " + dir / "many.json" + " --summary " + dir / "s.json");
  ASSERT_GE(pid, 0);
  auto leftovers = [&] {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string n = e.path().filename().string();
      if (n.ends_with(".part") || n.starts_with("F.pages-") || n.starts_with("ech35-run-") || n == "F.lock")
        left.push_back(n);
    }
    return left;
  };
  bool in_progress = false;
  for (int i = 0; i < 20000 && !in_progress; ++i) {
    const auto left = leftovers();
    in_progress = std::any_of(left.begin(), left.end(), [](const std::string& n) { return n.ends_with(".part"); }) &&
                  std::any_of(left.begin(), left.end(), [](const std::string& n) { return n.starts_with("F.pages-"); });
    if (!in_progress) ::usleep(1000);
  }
  ASSERT_TRUE(in_progress);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int rc = 0;
  ASSERT_EQ(::waitpid(pid, &rc, 0), pid);
  ASSERT_FALSE(leftovers().empty());
  fs::remove(dir / "stderr.txt");

  const Result r = run(print("MetaFile") + "--summary " + dir / "s.json", "TMPDIR=" + dir / "tmp");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("ech35: removed what an earlier run left in " + dir.path() + " when it was stopped: "));
  EXPECT_THAT(leftovers(), ::testing::IsEmpty());
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  EXPECT_EQ(read_lines(T + ".wkr").size(), 3u);
}

}  // namespace
}  // namespace ech35
