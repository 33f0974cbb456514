/*
 * Counts file system calls by kind and in total, and turns chosen ones into errors or signals.
 * Each call that can fail first asks Next, which answers 0 or an error number; on an error most
 * calls return without reaching the base file system. Files opened or created are wrapped in
 * FaultFile, which sends their writes, syncs and closes through the same counters. A wrapped file
 * refers back to its FaultFileSystem, which must therefore outlive it.
 */
#include "support/fault_fs.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace ech35::testing {
namespace {

Status injected(const std::string& path, int err) { return Status::Error(path + ": " + std::strerror(err), err); }

class FaultFile final : public File {
 public:
  FaultFile(FaultFileSystem& fs, std::unique_ptr<File> inner, bool created)
      : fs_(fs), inner_(std::move(inner)), dirty_(created) {}
  Status Read(char* buf, size_t n, size_t* got) override { return inner_->Read(buf, n, got); }
  Status ReadAt(int64_t offset, char* buf, size_t n) override { return inner_->ReadAt(offset, buf, n); }
  Status Append(std::string_view data) override {
    // A failed write still marks the file dirty, so its later Close is counted. Half is rounded
    // down: of 7 bytes, 3 are written.
    if (const int err = fs_.Next(FsOp::Write); err != 0) {
      dirty_ = true;
      (void)inner_->Append(data.substr(0, data.size() / 2));  // the torn write; the injected error is what counts
      return injected(Path(), err);
    }
    dirty_ = true;
    return inner_->Append(data);
  }
  Status Sync() override {
    if (const int err = fs_.Next(FsOp::Sync); err != 0) return injected(Path(), err);
    return inner_->Sync();
  }
  void StartWriting(int64_t offset, int64_t n) override { inner_->StartWriting(offset, n); }
  Status Size(int64_t* bytes) override { return inner_->Size(bytes); }
  Status Lock(bool exclusive) override { return inner_->Lock(exclusive); }
  // Only the close of a file created or written can lose data, and fails.
  Status Close() override {
    // The inner file is closed before the fault is looked up, so an injected failure does not
    // leave it open.
    Status s = inner_->Close();
    if (!dirty_) return s;
    if (const int err = fs_.Next(FsOp::Close); err != 0) return injected(Path(), err);
    return s;
  }
  const std::string& Path() const override { return inner_->Path(); }

 private:
  FaultFileSystem& fs_;
  std::unique_ptr<File> inner_;
  bool dirty_;
};

}  // namespace

const char* fs_op_name(FsOp op) {
  // The names follow the order of FsOp, so a new kind needs its name at the same place. kCount has
  // no name and must not be passed.
  static const char* const names[] = {"open", "create", "write", "sync", "close", "rename", "mkdir", "syncdir", "lock"};
  return names[static_cast<size_t>(op)];
}

void FaultFileSystem::Fail(FsOp op, int n, int err, bool sticky) {
  std::lock_guard<std::mutex> l(mu_);
  const size_t i = static_cast<size_t>(op);
  // The relative n becomes an absolute call number: after 4 calls, n = 2 arms call 6. Each kind
  // holds one fault, so a second Fail for it replaces the first.
  faults_[i] = {calls_[i] + n, err, sticky};
}

int FaultFileSystem::Calls(FsOp op) const {
  std::lock_guard<std::mutex> l(mu_);
  return calls_[static_cast<size_t>(op)];
}

bool FaultFileSystem::Hit() const {
  std::lock_guard<std::mutex> l(mu_);
  return hit_;
}

void FaultFileSystem::SignalAt(int n, int sig) {
  std::lock_guard<std::mutex> l(mu_);
  // Counted from the calls of all kinds so far. Zero means no signal, since Next compares after
  // adding one.
  signal_at_ = all_calls_ + n;
  signal_ = sig;
}

int FaultFileSystem::AllCalls() const {
  std::lock_guard<std::mutex> l(mu_);
  return all_calls_;
}

int FaultFileSystem::Next(FsOp op) {
  std::unique_lock<std::mutex> l(mu_);
  if (++all_calls_ == signal_at_) {
    // The lock is released for the signal and the pause, so other threads, or a handler that asks
    // for the counts, do not block on it.
    l.unlock();
    ::kill(::getpid(), signal_);
    // The signal goes to the whole process and another thread may take it; the pause gives it time
    // to act before this call goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    l.lock();
  }
  const size_t i = static_cast<size_t>(op);
  const int call = ++calls_[i];
  const Fault& f = faults_[i];
  // With a fault at call 6, call 5 passes, call 6 fails, and call 7 fails only when the fault is
  // sticky.
  if (f.at == 0 || call < f.at || (call > f.at && !f.sticky)) return 0;
  hit_ = true;
  return f.err;
}

Status FaultFileSystem::Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) {
  if (const int err = Next(FsOp::Open); err != 0) return injected(path, err);
  std::unique_ptr<File> inner;
  // A real failure of the base is passed on as it is, and *file stays untouched; the call has been
  // counted all the same.
  if (Status s = base_.Open(path, mode, &inner); !s.ok()) return s;
  *file = std::make_unique<FaultFile>(*this, std::move(inner), false);
  return Status::Ok();
}

Status FaultFileSystem::CreateNew(const std::string& path, std::unique_ptr<File>* file) {
  if (const int err = Next(FsOp::Create); err != 0) return injected(path, err);
  std::unique_ptr<File> inner;
  if (Status s = base_.CreateNew(path, &inner); !s.ok()) return s;
  *file = std::make_unique<FaultFile>(*this, std::move(inner), true);
  return Status::Ok();
}

Status FaultFileSystem::CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) {
  // There is no file name to report, so the error names the folder.
  if (const int err = Next(FsOp::Create); err != 0) return injected(dir, err);
  std::unique_ptr<File> inner;
  if (Status s = base_.CreateUnnamed(dir, &inner); !s.ok()) return s;
  *file = std::make_unique<FaultFile>(*this, std::move(inner), true);
  return Status::Ok();
}

Status FaultFileSystem::Link(const std::string& from, const std::string& to) {
  // Shares its count with Rename, so a fault armed for the second Rename is hit by a Link followed
  // by a Rename.
  if (const int err = Next(FsOp::Rename); err != 0) return injected(to, err);
  return base_.Link(from, to);
}

Status FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  if (const int err = Next(FsOp::Rename); err != 0) return injected(to, err);
  return base_.Rename(from, to);
}

Status FaultFileSystem::MakeDirs(const std::string& path) {
  if (const int err = Next(FsOp::MakeDir); err != 0) return injected(path, err);
  return base_.MakeDirs(path);
}

Status FaultFileSystem::MakeTempDir(const std::string& prefix, std::string* path) {
  // No folder exists yet, so the error shows the name as a template.
  if (const int err = Next(FsOp::MakeDir); err != 0) return injected(prefix + "XXXXXX", err);
  return base_.MakeTempDir(prefix, path);
}

Status FaultFileSystem::SyncDir(const std::string& dir) {
  if (const int err = Next(FsOp::SyncDir); err != 0) return injected(dir, err);
  return base_.SyncDir(dir);
}

Status FaultFileSystem::SyncFileSystem(const std::string& dir) {
  if (const int err = Next(FsOp::SyncDir); err != 0) return injected(dir, err);
  return base_.SyncFileSystem(dir);
}

Status FaultFileSystem::LockPath(const std::string& path, std::unique_ptr<PathLock>* lock) {
  if (const int err = Next(FsOp::Lock); err != 0) return injected(path, err);
  return base_.LockPath(path, lock);
}

}  // namespace ech35::testing
