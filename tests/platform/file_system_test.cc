// The file system interface on POSIX and the atomic file over it, with faults
// injected at every call an atomic write makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/file_system.h"
#include "support/fault_fs.h"
#include "support/temp_dir.h"

namespace ech35 {
namespace {

using ::testing::HasSubstr;
using testing::FaultFileSystem;
using testing::FsOp;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

using testing::entries;

// Bytes enough for several writes of the atomic file's buffer.
std::string big_text() {
  std::string s;
  for (int i = 0; s.size() < 300000; ++i) s += std::to_string(i) + ",";
  return s;
}

// Each call an atomic write makes fails in turn, the Nth of its kind for N =
// 1, 2, ... until the write goes through untouched: every time, the write
// fails naming the target and the system's error, the previous file is as it
// was, and no temporary file is left; once no fault is hit, the file is whole.
TEST(AtomicFile, EveryFailurePointLeavesThePreviousFileWhole) {
  const std::string text = big_text();
  for (FsOp op : {FsOp::Create, FsOp::Write, FsOp::Sync, FsOp::Close, FsOp::Rename}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(testing::fs_op_name(op)) + " " + std::to_string(n));
      TempDir dir;
      write_file(dir / "out.pdf", "the previous file");
      FaultFileSystem fs;
      fs.Fail(op, n, ENOSPC);
      AtomicFile f(fs, dir / "out.pdf");
      Status st = f.Open();
      for (size_t at = 0; st.ok() && at < text.size(); at += 7000) st = f.Append(std::string_view(text).substr(at, 7000));
      if (st.ok()) st = f.Commit();
      if (!fs.Hit()) {
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_EQ(read_file(dir / "out.pdf"), text);
        EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("out.pdf"));
        EXPECT_GT(n, 1) << "the fault must be reachable";
        break;
      }
      EXPECT_FALSE(st.ok());
      EXPECT_EQ(st.message(), dir / "out.pdf: No space left on device");
      EXPECT_EQ(st.code(), ENOSPC);
      EXPECT_EQ(read_file(dir / "out.pdf"), "the previous file");
      EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("out.pdf"));
      ASSERT_LT(n, 100);
    }
  }
  // A failed sync of the folder after the rename is still reported; the file
  // is whole under its name by then.
  TempDir dir;
  FaultFileSystem fs;
  fs.Fail(FsOp::SyncDir, 1, EIO);
  EXPECT_EQ(write_file_atomically(fs, dir / "s.json", "{}").code(), EIO);
  EXPECT_EQ(read_file(dir / "s.json"), "{}");
}

// A file of several MiB, which the disk is asked to write as it comes (small
// appends through the buffer and large ones past it), is whole under its name.
TEST(AtomicFile, FileOfSeveralMiBIsWhole) {
  std::string text;
  for (int i = 0; text.size() < (3u << 20) + 12345; ++i) text += std::to_string(i * 7919) + ";";
  TempDir dir;
  AtomicFile f(default_file_system(), dir / "big.pdf");
  ASSERT_TRUE(f.Open().ok());
  const std::string_view all(text);
  size_t at = 0;
  for (size_t piece : {size_t{100}, size_t{1} << 20, size_t{70000}, size_t{5}, size_t{3} << 20})
    for (int twice = 0; twice < 2 && at < all.size(); ++twice, at += piece)
      ASSERT_TRUE(f.Append(all.substr(at, piece)).ok());
  ASSERT_GE(at, all.size());
  ASSERT_TRUE(f.Commit().ok());
  EXPECT_EQ(read_file(dir / "big.pdf"), text);
}

// A file dropped before Commit, or whose target folder is missing, leaves
// nothing; Abort keeps the previous file.
TEST(AtomicFile, DroppedOrUnplaceableLeavesNothing) {
  TempDir dir;
  {
    AtomicFile f(default_file_system(), dir / "a");
    ASSERT_TRUE(f.Open().ok());
    ASSERT_TRUE(f.Append("half").ok());
    EXPECT_TRUE(std::filesystem::exists(f.temporary()));
    EXPECT_EQ(folder_of(f.temporary()), dir.path()) << "beside the target, on its file system";
  }
  EXPECT_TRUE(entries(dir.path()).empty());
  const Status st = write_file_atomically(default_file_system(), dir / "no/such/a", "x");
  EXPECT_EQ(st.code(), ENOENT);
  EXPECT_THAT(st.message(), HasSubstr(dir / "no/such/a"));
  EXPECT_TRUE(entries(dir.path()).empty());
}

// Nothing planted under a name is written through: a new file is refused
// where anything is, a link included, and a read-write open refuses a link;
// the link's target stays as it was.
TEST(FileSystem, PlantedLinksAreNeverWrittenThrough) {
  TempDir dir;
  write_file(dir / "precious", "keep me");
  std::filesystem::create_symlink(dir / "precious", dir / "link");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  FileSystem& fs = default_file_system();
  std::unique_ptr<File> f;
  EXPECT_EQ(fs.CreateNew(dir / "link", &f).code(), EEXIST);
  EXPECT_EQ(fs.CreateNew(dir / "dangling", &f).code(), EEXIST);
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  EXPECT_EQ(fs.Open(dir / "link", OpenMode::ReadWrite, &f).code(), ELOOP);
  std::unique_ptr<PathLock> lock;
  EXPECT_EQ(fs.LockPath(dir / "link", &lock).code(), ELOOP);
  EXPECT_EQ(read_file(dir / "precious"), "keep me");
}

// One holder of a path lock at a time, taken without waiting; the lock file
// goes with the lock, and the next holder gets a lock that guards again.
TEST(FileSystem, PathLockIsExclusiveAndLeavesNothing) {
  TempDir dir;
  FileSystem& fs = default_file_system();
  std::unique_ptr<PathLock> first, second;
  ASSERT_TRUE(fs.LockPath(dir / "T.lock", &first).ok());
  const Status busy = fs.LockPath(dir / "T.lock", &second);
  EXPECT_EQ(busy.code(), EWOULDBLOCK);
  EXPECT_THAT(busy.message(), HasSubstr(dir / "T.lock"));
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(dir / "T.lock"));
  ASSERT_TRUE(fs.LockPath(dir / "T.lock", &second).ok());
  EXPECT_EQ(fs.LockPath(dir / "T.lock", &first).code(), EWOULDBLOCK);
}

TEST(FileSystem, FolderOf) {
  EXPECT_EQ(folder_of("out/F.pdf"), "out");
  EXPECT_EQ(folder_of("F.pdf"), ".");
  EXPECT_EQ(folder_of("/F.pdf"), "/");
  EXPECT_EQ(folder_of("/a/b/F"), "/a/b");
}

}  // namespace
}  // namespace ech35
