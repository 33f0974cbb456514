// The run's files put in place all or none, the page store in both forms, and
// the leftovers of runs that are gone found and removed.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "platform/file_batch.h"
#include "platform/file_system.h"
#include "platform/leftovers.h"
#include "platform/page_store.h"
#include "support/fault_fs.h"
#include "support/temp_dir.h"

namespace ech35 {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FaultFileSystem;
using testing::FsOp;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

using testing::entries;

// Whatever call of the step fails (the sync of a staged file, or the flush
// of the file system when many are staged; a link of an earlier file, a
// rename, the folder's sync after), either every staged file is in place and
// no earlier one stays under a second name, or every earlier file is as it
// was, the new ones are nowhere, and the failure names the file. Files staged
// as "last" go after the others.
TEST(FileBatch, PutsAllInPlaceOrNone) {
  for (size_t extra : {size_t{0}, FileBatch::kSyncEachUpTo}) {
    for (FsOp op : {FsOp::Open, FsOp::Sync, FsOp::Rename, FsOp::SyncDir}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(fmt::format("{} {}, {} more files", testing::fs_op_name(op), n, extra));
        TempDir dir;
        write_file(dir / "a", "old a");
        write_file(dir / "b", "old b");
        write_file(dir / "src", "taken");
        FaultFileSystem fs;
        FileBatch batch(fs);
        ASSERT_TRUE(batch.Write("new d", dir / "d", /*last=*/true).ok());
        ASSERT_TRUE(batch.Write("new a", dir / "a").ok());
        ASSERT_TRUE(batch.Write("new b", dir / "b").ok());
        batch.Take(dir / "src", dir / "c");
        std::vector<std::string> more;
        for (size_t i = 0; i < extra; ++i) {
          more.push_back(fmt::format("x{:02d}", i));
          ASSERT_TRUE(batch.Write("new " + more.back(), dir / more.back()).ok());
        }
        ASSERT_EQ(batch.Targets().size(), 4 + extra);
        if (extra == 0) {
          EXPECT_THAT(batch.Targets(), ElementsAre(dir / "a", dir / "b", dir / "c", dir / "d"));
        }
        fs.Fail(op, n, EIO);
        const FileBatch::Committed c = batch.Commit();
        EXPECT_TRUE(batch.empty());
        std::vector<std::string> all = {"a", "b", "c", "d"};
        all.insert(all.end(), more.begin(), more.end());
        // A link that fails is passed by (the earlier file is renamed aside).
        if (!fs.Hit() || c.status.ok()) {
          EXPECT_TRUE(c.placed);
          EXPECT_TRUE(c.status.ok());
          EXPECT_EQ(read_file(dir / "a"), "new a");
          EXPECT_EQ(read_file(dir / "b"), "new b");
          EXPECT_EQ(read_file(dir / "c"), "taken");
          EXPECT_EQ(read_file(dir / "d"), "new d");
          for (const auto& m : more) EXPECT_EQ(read_file(dir / m), "new " + m);
          EXPECT_EQ(entries(dir.path()), all);
          if (!fs.Hit()) break;
          continue;
        }
        EXPECT_EQ(c.status.code(), EIO);
        EXPECT_EQ(c.status.message().find(".part"), std::string::npos) << "names a temporary file";
        if (c.placed) {  // only the folder's sync after the renames failed
          EXPECT_EQ(read_file(dir / "d"), "new d");
          EXPECT_FALSE(FileBatch::Problem(c).empty());
        } else {
          EXPECT_EQ(read_file(dir / "a"), "old a");
          EXPECT_EQ(read_file(dir / "b"), "old b");
          EXPECT_FALSE(std::filesystem::exists(dir / "c"));
          EXPECT_FALSE(std::filesystem::exists(dir / "d"));
          for (const auto& m : more) EXPECT_FALSE(std::filesystem::exists(dir / m)) << m;
          EXPECT_THAT(FileBatch::Problem(c), ::testing::StartsWith("nothing of this run was put in place"));
          for (const auto& e : entries(dir.path())) EXPECT_TRUE(e == "a" || e == "b") << e;
        }
        ASSERT_LT(n, 50);
      }
    }
  }
}

// A few files are synced one by one, many with one flush of the file system:
// each file's data before any name changes either way.
TEST(FileBatch, SyncsFewFilesEachAndManyAtOnce) {
  for (size_t files : {size_t{1}, FileBatch::kSyncEachUpTo, FileBatch::kSyncEachUpTo + 1}) {
    SCOPED_TRACE(files);
    TempDir dir;
    FaultFileSystem fs;
    FileBatch batch(fs);
    for (size_t i = 0; i < files; ++i) ASSERT_TRUE(batch.Write("x", dir / fmt::format("f{:02d}", i)).ok());
    const int syncs = fs.Calls(FsOp::Sync), folder_syncs = fs.Calls(FsOp::SyncDir);
    ASSERT_TRUE(batch.Commit().placed);
    const bool each = files <= FileBatch::kSyncEachUpTo;
    EXPECT_EQ(fs.Calls(FsOp::Sync) - syncs, each ? static_cast<int>(files) : 0);
    EXPECT_EQ(fs.Calls(FsOp::SyncDir) - folder_syncs, each ? 1 : 2) << "the folder after the renames";
  }
}

// Both forms keep every page's bytes and give them back by name through the
// one reader; the names of one store are not another's; a store's pages go
// with it (the spool leaves nothing in its folder even while it lives).
TEST(PageStore, KeepsPagesAndGivesThemBackByName) {
  TempDir dir;
  for (bool spool : {true, false}) {
    SCOPED_TRACE(spool ? "spool" : "folder");
    std::unique_ptr<PageStore> a, b;
    if (spool) {
      ASSERT_TRUE(PageStore::Spool(default_file_system(), dir.path(), &a).ok());
      ASSERT_TRUE(PageStore::Spool(default_file_system(), dir.path(), &b).ok());
    } else {
      ASSERT_TRUE(PageStore::Folder(default_file_system(), dir / "F.pages-", &a).ok());
      ASSERT_TRUE(PageStore::Folder(default_file_system(), dir / "F.pages-", &b).ok());
    }
    const std::string big(200000, 'x');
    ASSERT_TRUE(a->Add(1, "page one").ok());
    ASSERT_TRUE(a->Add(2, big).ok());
    ASSERT_TRUE(a->Add(3, "").ok());
    ASSERT_TRUE(b->Add(1, "other").ok());
    EXPECT_FALSE(a->Add(5, "out of order").ok());
    EXPECT_NE(a->Name(1), b->Name(1));
    std::string bytes;
    ASSERT_TRUE(read_page_image(a->Name(1), &bytes).ok());
    EXPECT_EQ(bytes, "page one");
    ASSERT_TRUE(read_page_image(a->Name(2), &bytes).ok());
    EXPECT_EQ(bytes, big);
    EXPECT_EQ(a->Size(3), 0);
    ASSERT_TRUE(read_page_image(b->Name(1), &bytes).ok());
    EXPECT_EQ(bytes, "other");
    EXPECT_EQ(read_page_image(a->Name(4), &bytes).code(), ENOENT);
    int number = 0;
    EXPECT_EQ(PageStore::Of(a->Name(2), &number), a.get());
    EXPECT_EQ(number, 2);
    a->DropFrom(2);
    EXPECT_FALSE(a->Has(2));
    EXPECT_EQ(a->end_number(), 2);
    if (spool) {
      EXPECT_THAT(entries(dir.path()), IsEmpty());
    }
    const std::string name = a->Name(1);
    a.reset();
    b.reset();
    EXPECT_EQ(read_page_image(name, &bytes).code(), ENOENT);
    EXPECT_THAT(entries(dir.path()), IsEmpty());
  }
}

// A page's name: the prefix, "page", the number in five digits or more.
TEST(PageStore, NamesPagesWithFiveDigitsOrMore) {
  for (int n : {0, 1, 42, 99999, 100000, 2147483647})
    EXPECT_EQ(PageStore::PageName("/t/ech35-pages-x-1/", n), fmt::format("/t/ech35-pages-x-1/page{:05d}.wmf", n));
}

// The spool compresses every page against its first page: whatever the
// first page is (like the others, empty, or bytes that zstd would take for a
// dictionary of its own), every page reads back as it was stored, in any
// order and from several threads at once, also after pages are dropped and
// others stored in their place.
TEST(PageStore, TheSpoolGivesBackEveryPageWhateverItsFirstPage) {
  TempDir dir;
  auto page = [](int n) {
    std::string p = "\xD7\xCD\xC6\x9A header of the form, captions, lines, fonts ";
    for (int i = 0; i < 200; ++i) p += "fixed record " + std::to_string(i) + "; ";
    return p + "customer " + std::to_string(n * 7919) + std::string(static_cast<size_t>(n % 5), '\0');
  };
  const struct {
    const char* name;
    std::string first;
  } firsts[] = {{"a page like the others", page(0)},
                {"an empty page", ""},
                {"zstd's dictionary magic", std::string("\x37\xA4\x30\xEC", 4) + page(0)}};
  for (const auto& f : firsts) {
    SCOPED_TRACE(f.name);
    std::unique_ptr<PageStore> s;
    ASSERT_TRUE(PageStore::Spool(default_file_system(), dir.path(), &s).ok());
    std::vector<std::string> stored = {f.first};
    ASSERT_TRUE(s->Add(1, f.first).ok());
    for (int n = 2; n <= 40; ++n) {
      stored.push_back(page(n));
      ASSERT_TRUE(s->Add(n, stored.back()).ok());
    }
    s->DropFrom(30);
    stored.resize(29);
    for (int n = 30; n <= 45; ++n) {
      stored.push_back(page(n * 3));
      ASSERT_TRUE(s->Add(n, stored.back()).ok());
    }
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
      readers.emplace_back([&, t] {
        std::string bytes;
        for (int k = 0; k < 200; ++k) {
          const int n = 1 + (k * 17 + t * 5) % static_cast<int>(stored.size());
          if (!read_page_image(s->Name(n), &bytes).ok() || bytes != stored[static_cast<size_t>(n - 1)]) ++wrong;
        }
      });
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
  }
}

// A page file handed over stays when the store goes (with its folder), to be
// renamed into place; one taken back goes with the store.
TEST(PageStore, HandedOverPagesStay) {
  TempDir dir;
  std::unique_ptr<PageStore> s;
  ASSERT_TRUE(PageStore::Folder(default_file_system(), dir / "F.pages-", &s).ok());
  ASSERT_TRUE(s->Add(1, "one").ok());
  ASSERT_TRUE(s->Add(2, "two").ok());
  const std::string one = s->FileOf(1), two = s->FileOf(2), folder = s->folder();
  s->HandOver(1);
  s->HandOver(2);
  s->TakeBack(2);
  s.reset();
  EXPECT_EQ(read_file(one), "one");
  EXPECT_FALSE(std::filesystem::exists(two));
  FileBatch batch;
  batch.Take(one, dir / "F001.wmf");
  batch.RemoveAfter(folder);
  EXPECT_TRUE(batch.Commit().placed);
  EXPECT_EQ(read_file(dir / "F001.wmf"), "one");
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// Every temporary name carries the run's identity, and its folder the run's
// mark while it is there. A mark nobody holds is a run that is gone: the
// next run that lists something there removes what carries its identity (and
// nothing else), and says what.
TEST(Leftovers, RunsThatAreGoneAreSweptAway) {
  TempDir dir;
  const std::string dead = "deadrun0";
  write_file(dir / ("F001.wmf." + dead + ".Ab12Cd.part"), "half a copy");
  write_file(dir / ("s.json.pages." + dead + ".Xy34Zw.part"), "half a summary");
  std::filesystem::create_directory(dir / ("F.pages-" + dead + ".Qw56Er"));
  write_file(dir / ("F.pages-" + dead + ".Qw56Er") + "/page00001.wmf", "a page");
  write_file(dir / ("ech35-run-" + dead + ".lock"), "");
  // A living run: its mark is held by another process.
  const std::string alive = "alive000";
  const std::string alive_mark = dir / ("ech35-run-" + alive + ".lock");
  write_file(dir / ("F002.wmf." + alive + ".Ab12Cd.part"), "another run's copy");
  write_file(alive_mark, "");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(alive_mark.c_str(), O_RDONLY);
    ::flock(fd, LOCK_EX);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  write_file(dir / "F.wkr", "someone's own file");

  ::testing::internal::CaptureStderr();
  AtomicFile f(default_file_system(), dir / "F.wkr");
  ASSERT_TRUE(f.Open().ok());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(said, ::testing::HasSubstr("removed what an earlier run left in " + dir.path()));
  EXPECT_THAT(said, ::testing::HasSubstr("2 file(s) and 1 folder(s)"));
  EXPECT_NE(f.temporary().find("." + run_id() + "."), std::string::npos) << f.temporary();
  const std::string mine = "ech35-run-" + run_id() + ".lock";
  auto names = entries(dir.path());
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("F.wkr", f.temporary().substr(dir.path().size() + 1),
                                 "F002.wmf." + alive + ".Ab12Cd.part", "ech35-run-" + alive + ".lock", mine));
  f.Abort();
  EXPECT_FALSE(std::filesystem::exists(dir / mine)) << "the mark goes with the last temporary file";
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // Its holder gone, the other run's leftovers go with the next run.
  ::testing::internal::CaptureStderr();
  sweep_leftovers(dir.path());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("1 file(s) and 0 folder(s)"));
  EXPECT_THAT(entries(dir.path()), ElementsAre("F.wkr"));
}

}  // namespace
}  // namespace ech35
