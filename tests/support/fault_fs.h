// A file system for tests that forwards every call to another one (the
// system's by default) and fails the calls it is told to, as the
// fault-injection environment of a storage engine does: the Nth write, fsync,
// rename, open ... from now on, or every one of a kind from the Nth on (a
// full disk). A failing write first writes half of its bytes, as a disk that
// fills up part way does, so that a caller which keeps partial data shows it.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "platform/file_system.h"

namespace ech35::testing {

enum class FsOp {
  Open,      // Open of an existing file
  Create,    // CreateNew, CreateUnnamed
  Write,     // File::Append
  Sync,      // File::Sync
  Close,     // File::Close of a file created or written to
  Rename,    // Rename, Link
  MakeDir,   // MakeDirs, MakeTempDir
  SyncDir,   // SyncDir, SyncFileSystem
  Lock,      // LockPath
  kCount
};

const char* fs_op_name(FsOp op);

class FaultFileSystem final : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& base = default_file_system()) : base_(base) {}

  // Call n of op (1 = the next one) fails with error number err; with
  // sticky, every later call of op fails too.
  void Fail(FsOp op, int n, int err, bool sticky = false);
  // The calls of op made so far.
  int Calls(FsOp op) const;
  // Whether an armed fault has been hit.
  bool Hit() const;
  // At call n of any kind (1 = the next one), the process sends itself
  // signal sig, and the call goes on a moment later as if nothing happened:
  // the run is stopped at that step, or, where the run holds off signals,
  // right after it.
  void SignalAt(int n, int sig);
  // The calls of every kind made so far.
  int AllCalls() const;

  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override;
  Status CreateNew(const std::string& path, std::unique_ptr<File>* file) override;
  Status CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Link(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override { return base_.Remove(path); }
  Status MakeDirs(const std::string& path) override;
  Status MakeTempDir(const std::string& prefix, std::string* path) override;
  Status RemoveDir(const std::string& path) override { return base_.RemoveDir(path); }
  Status SyncDir(const std::string& dir) override;
  Status SyncFileSystem(const std::string& dir) override;
  Status LockPath(const std::string& path, std::unique_ptr<PathLock>* lock) override;
  bool IsFile(const std::string& path) override { return base_.IsFile(path); }

  // 0, or the error number that this call of op must fail with.
  int Next(FsOp op);

 private:
  struct Fault {
    int at = 0;  // the call that fails (counted over all calls); 0 none
    int err = 0;
    bool sticky = false;
  };
  FileSystem& base_;
  mutable std::mutex mu_;
  std::array<int, static_cast<size_t>(FsOp::kCount)> calls_{};
  std::array<Fault, static_cast<size_t>(FsOp::kCount)> faults_{};
  bool hit_ = false;
  int all_calls_ = 0;
  int signal_at_ = 0;
  int signal_ = 0;
};

}  // namespace ech35::testing
