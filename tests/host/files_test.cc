// The run's text file and the file operations on POSIX.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "host/files.h"
#include "support/temp_dir.h"

namespace ech35 {
namespace {

using ::testing::ElementsAre;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(TextFile, OperationsAndTheirAnswers) {
  TempDir dir;
  auto f = make_text_file();
  f->SetName(dir / "a.txt");
  EXPECT_EQ(f->Name(), dir / "a.txt");
  EXPECT_EQ(f->Open(Access::ReadWrite, Share::DenyWrite), 2);  // not there
  EXPECT_NE(f->Close(), 0);                                     // not open
  EXPECT_EQ(f->Remove(), 2);
  EXPECT_EQ(f->Create(), 0);
  EXPECT_EQ(f->Bytes(), 0);
  EXPECT_NE(f->Add(), 0);  // created closed
  EXPECT_EQ(f->Open(Access::ReadWrite, Share::DenyWrite), 0);
  f->STRING = "first line";
  EXPECT_EQ(f->Add(), 0);
  f->STRING = "";
  EXPECT_EQ(f->Add(), 0);
  f->STRING = "  third";
  EXPECT_EQ(f->Add(), 0);
  EXPECT_EQ(f->Close(), 0);
  // Records without their trailing blanks, CR LF line ends, leading blanks kept.
  EXPECT_EQ(read_file(dir / "a.txt"), "first line\r\n\r\n  third\r\n");
  EXPECT_EQ(f->Bytes(), 23);
  EXPECT_EQ(f->Create(), 0);  // replaces
  EXPECT_EQ(read_file(dir / "a.txt"), "");
  EXPECT_EQ(f->Remove(), 0);
  EXPECT_FALSE(file_exists(dir / "a.txt"));
}

// What a second opener may do while the file is open in each mode.
TEST(TextFile, Sharing) {
  struct Case {
    Access held_access;
    Share held_share;
    Access other_access;
    Share other_share;
    bool allowed;
  } cases[] = {
      {Access::ReadWrite, Share::DenyWrite, Access::ReadOnly, Share::DenyNone, true},
      {Access::ReadWrite, Share::DenyWrite, Access::ReadWrite, Share::DenyWrite, false},
      {Access::ReadWrite, Share::DenyWrite, Access::ReadOnly, Share::DenyWrite, false},
      {Access::ReadWrite, Share::DenyWrite, Access::ReadOnly, Share::DenyAll, false},
      {Access::ReadOnly, Share::DenyAll, Access::ReadOnly, Share::DenyAll, false},
      {Access::ReadOnly, Share::DenyWrite, Access::ReadOnly, Share::DenyWrite, true},
      {Access::ReadOnly, Share::DenyWrite, Access::ReadWrite, Share::DenyWrite, false},
  };
  TempDir dir;
  write_file(dir / "f", "x");
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(row++));
    auto held = make_text_file();
    auto other = make_text_file();
    held->SetName(dir / "f");
    other->SetName(dir / "f");
    ASSERT_EQ(held->Open(c.held_access, c.held_share), 0);
    EXPECT_EQ(other->Open(c.other_access, c.other_share) == 0, c.allowed);
    other->Close();
    held->Close();
    EXPECT_EQ(other->Open(c.other_access, c.other_share), 0) << "free once closed";
    other->Close();
  }
}

TEST(Files, CopyReplacesTheTargetWhole) {
  TempDir dir;
  std::string big(300000, 'b');
  big[12345] = '\0';
  write_file(dir / "from", big);
  write_file(dir / "to", "old and longer than nothing");
  EXPECT_TRUE(copy_file(dir / "from", dir / "to").ok());
  EXPECT_EQ(read_file(dir / "to"), big);
  // A missing source leaves no target behind.
  EXPECT_FALSE(copy_file(dir / "none", dir / "new").ok());
  EXPECT_FALSE(file_exists(dir / "new"));
  // An unwritable target folder fails, says why, and leaves the source alone.
  const Status st = copy_file(dir / "from", dir / "no/such/folder/x");
  EXPECT_EQ(st.message(), dir / "no/such/folder/x: No such file or directory");
  EXPECT_EQ(read_file(dir / "from"), big);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no temporary file left";
}

// Nothing of a batch is under its own name before Commit; after it, everything
// that was staged and nothing else, and no temporary file anywhere.
TEST(Files, BatchPutsFilesInPlaceTogether) {
  TempDir dir;
  write_file(dir / "src", "page");
  write_file(dir / "b", "old b");
  {
    FileBatch batch;
    EXPECT_TRUE(batch.Copy(dir / "src", dir / "a").ok());
    EXPECT_TRUE(batch.Copy(dir / "src", dir / "b").ok());
    EXPECT_FALSE(batch.Copy(dir / "missing", dir / "c").ok());
    write_file(batch.Stage(dir / "d"), "written by the caller");
    write_file(batch.Stage(dir / "e"), "dropped");
    batch.Drop(dir / "e");
    EXPECT_FALSE(file_exists(dir / "a"));
    EXPECT_EQ(read_file(dir / "b"), "old b");
    EXPECT_THAT(batch.Targets(), ElementsAre(dir / "a", dir / "b", dir / "d"));
    const auto placed = batch.Commit();
    EXPECT_TRUE(placed.placed);
    EXPECT_TRUE(placed.status.ok()) << placed.status.message();
    EXPECT_TRUE(batch.empty());
  }
  EXPECT_EQ(read_file(dir / "a"), "page");
  EXPECT_EQ(read_file(dir / "b"), "page");
  EXPECT_FALSE(file_exists(dir / "c"));
  EXPECT_EQ(read_file(dir / "d"), "written by the caller");
  EXPECT_FALSE(file_exists(dir / "e"));
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();

  // A batch that is never committed leaves nothing behind.
  {
    FileBatch batch;
    EXPECT_TRUE(batch.Copy(dir / "src", dir / "f").ok());
    write_file(batch.Stage(dir / "g"), "x");
  }
  EXPECT_FALSE(file_exists(dir / "f"));
  EXPECT_FALSE(file_exists(dir / "g"));
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}

TEST(Files, ExistsAndRename) {
  TempDir dir;
  EXPECT_FALSE(file_exists(dir / "a"));
  EXPECT_FALSE(file_exists(dir.path()));  // a folder is not a file
  write_file(dir / "a", "1");
  write_file(dir / "b", "2");
  EXPECT_TRUE(file_exists(dir / "a"));
  FileSystem& fs = default_file_system();
  EXPECT_TRUE(fs.Rename(dir / "a", dir / "b").ok());
  EXPECT_FALSE(file_exists(dir / "a"));
  EXPECT_EQ(read_file(dir / "b"), "1");
  EXPECT_EQ(fs.Rename(dir / "a", dir / "c").code(), ENOENT);
}

}  // namespace
}  // namespace ech35
