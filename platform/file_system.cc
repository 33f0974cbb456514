// The file system on POSIX, and the atomic file over any file system.
#include "platform/file_system.h"

#include "base/i18n.h"
#include "platform/file_batch.h"
#include "platform/leftovers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace ech35 {
namespace {

// The one place where an error number becomes a Status.
Status posix_error(const std::string& path, int err) {
  return Status::Error(path + ": " + std::strerror(err), err);
}

class PosixFile final : public File {
 public:
  // at_end: the file is new, so its offset is its end already.
  PosixFile(std::string path, int fd, bool at_end = false) : path_(std::move(path)), fd_(fd), at_end_(at_end) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status Read(char* buf, size_t n, size_t* got) override {
    *got = 0;
    if (fd_ < 0) return posix_error(path_, EBADF);
    for (;;) {
      const ssize_t r = ::read(fd_, buf, n);
      if (r >= 0) {
        *got = static_cast<size_t>(r);
        return Status::Ok();
      }
      if (errno != EINTR) return posix_error(path_, errno);
    }
  }

  Status ReadAt(int64_t offset, char* buf, size_t n) override {
    if (fd_ < 0) return posix_error(path_, EBADF);
    while (n > 0) {
      const ssize_t r = ::pread(fd_, buf, n, offset);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return posix_error(path_, errno);
      if (r == 0) return posix_error(path_, EIO);  // shorter than what was written
      buf += r;
      n -= static_cast<size_t>(r);
      offset += r;
    }
    return Status::Ok();
  }

  Status Append(std::string_view data) override {
    if (fd_ < 0) return posix_error(path_, EBADF);
    if (!at_end_) {
      if (::lseek(fd_, 0, SEEK_END) < 0) return posix_error(path_, errno);
      at_end_ = true;
    }
    while (!data.empty()) {
      const ssize_t w = ::write(fd_, data.data(), data.size());
      if (w < 0) {
        if (errno == EINTR) continue;
        return posix_error(path_, errno);
      }
      data.remove_prefix(static_cast<size_t>(w));
    }
    return Status::Ok();
  }

  Status Sync() override {
    if (fd_ < 0) return posix_error(path_, EBADF);
    return ::fdatasync(fd_) == 0 ? Status::Ok() : posix_error(path_, errno);
  }

  void StartWriting(int64_t offset, int64_t n) override {
    if (fd_ >= 0) (void)::sync_file_range(fd_, offset, n, SYNC_FILE_RANGE_WRITE);  // a hint: Sync says what failed
  }

  Status Size(int64_t* bytes) override {
    struct stat st{};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return posix_error(path_, fd_ < 0 ? EBADF : errno);
    *bytes = static_cast<int64_t>(st.st_size);
    return Status::Ok();
  }

  Status Lock(bool exclusive) override {
    if (fd_ < 0) return posix_error(path_, EBADF);
    if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return posix_error(path_, errno);
    return Status::Ok();
  }

  Status Close() override {
    if (fd_ < 0) return posix_error(path_, EBADF);
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? Status::Ok() : posix_error(path_, errno);
  }

  const std::string& Path() const override { return path_; }

 private:
  std::string path_;
  int fd_;
  bool at_end_ = false;
};

class PosixPathLock final : public PathLock {
 public:
  PosixPathLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  // The file goes while the lock is held, so that a run that opened it
  // meanwhile finds it gone when it checks (see LockPath).
  ~PosixPathLock() override {
    ::unlink(path_.c_str());
    drop_leftover(path_);
    ::close(fd_);
  }

 private:
  std::string path_;
  int fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    const int flags = mode == OpenMode::ReadWrite ? O_RDWR | O_NOFOLLOW : O_RDONLY;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return posix_error(path, errno);
    *file = std::make_unique<PosixFile>(path, fd);
    return Status::Ok();
  }

  Status CreateNew(const std::string& path, std::unique_ptr<File>* file) override {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return posix_error(path, errno);
    *file = std::make_unique<PosixFile>(path, fd, /*at_end=*/true);  // made by this call: empty
    return Status::Ok();
  }

  Status CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) override {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      // No unnamed files here: a private name, removed at once.
      std::string pattern = dir + "/ech35-spool-XXXXXX";
      fd = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (fd >= 0) ::unlink(pattern.c_str());
    }
    if (fd < 0) return posix_error(dir, errno);
    *file = std::make_unique<PosixFile>(dir, fd, /*at_end=*/true);
    return Status::Ok();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? Status::Ok() : posix_error(to, errno);
  }

  Status Link(const std::string& from, const std::string& to) override {
    return ::link(from.c_str(), to.c_str()) == 0 ? Status::Ok() : posix_error(to, errno);
  }

  Status Remove(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? Status::Ok() : posix_error(path, errno);
  }

  Status MakeDirs(const std::string& dir) override {
    for (size_t i = 1; i <= dir.size(); ++i) {
      if (i != dir.size() && dir[i] != '/') continue;
      const std::string part = dir.substr(0, i);
      if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return posix_error(part, errno);
    }
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) return posix_error(dir, errno);
    if (!S_ISDIR(st.st_mode)) return posix_error(dir, ENOTDIR);
    return Status::Ok();
  }

  Status MakeTempDir(const std::string& prefix, std::string* path) override {
    // The run's identity in the name: what a stopped run leaves is known as
    // its by the next run that comes by (platform/leftovers.h).
    std::string pattern = prefix + run_id() + ".XXXXXX";
    auto hold = hold_leftovers();  // a private folder is the run's own until it goes
    if (::mkdtemp(pattern.data()) == nullptr) return posix_error(prefix + run_id() + ".XXXXXX", errno);
    add_leftover(pattern, Leftover::Folder);
    *path = pattern;
    return Status::Ok();
  }

  Status RemoveDir(const std::string& path) override {
    if (::rmdir(path.c_str()) != 0) return posix_error(path, errno);
    drop_leftover(path);
    return Status::Ok();
  }

  Status SyncDir(const std::string& dir) override {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return posix_error(dir, errno);
    const int rc = ::fsync(fd);
    const int e = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; their renames are as durable as
    // they get.
    return rc == 0 || e == EINVAL || e == ENOTSUP ? Status::Ok() : posix_error(dir, e);
  }

  Status SyncFileSystem(const std::string& dir) override {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return posix_error(dir, errno);
    const int rc = ::syncfs(fd);
    const int e = errno;
    ::close(fd);
    return rc == 0 ? Status::Ok() : posix_error(dir, e);
  }

  // Open or create, lock without waiting, then make sure the file locked is
  // still the one under the name: a holder that was just leaving removes it
  // before it lets go, and a lock on a removed file would guard nothing.
  Status LockPath(const std::string& path, std::unique_ptr<PathLock>* lock) override {
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto hold = hold_leftovers();  // a lock file made here is listed before a signal is seen
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) return posix_error(path, errno);
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        return posix_error(path, e);
      }
      struct stat held{}, named{};
      if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        *lock = std::make_unique<PosixPathLock>(path, fd);
        add_leftover(path, Leftover::File);
        return Status::Ok();
      }
      ::close(fd);
    }
    return posix_error(path, EWOULDBLOCK);
  }

  bool IsFile(const std::string& path) override {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
};

// Six characters of a temporary name.
std::string random_suffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 gen{std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32)};
  std::string s(6, 'x');
  for (char& c : s) c = kChars[gen() % (sizeof kChars - 1)];
  return s;
}

constexpr size_t kBufferSize = 1 << 16;

}  // namespace

FileSystem& default_file_system() {
  static PosixFileSystem fs;
  return fs;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Status error_of(const std::string& path, const Status& st) {
  return st.ok() || st.code() == 0 ? st : posix_error(path, st.code());
}

std::string file_advice(int code, std::string_view elsewhere) {
  const std::string other = elsewhere.empty() ? "" : trf(" or {}", tr(std::string(elsewhere).c_str()));
  switch (code) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return tr("; free space there") + other;
    case EACCES:
    case EPERM:
    case EROFS: return tr("; make the folder writable") + other;
    case ENOENT:
    case ENOTDIR: return tr("; create the folder") + other;
    case ELOOP: return tr("; remove the symbolic link there") + other;
    default: return elsewhere.empty() ? "" : "; " + std::string(tr(std::string(elsewhere).c_str()));
  }
}

std::string temporary_name_for(const std::string& target) {
  return target + "." + run_id() + "." + random_suffix() + ".part";
}

AtomicFile::AtomicFile(FileSystem& fs, std::string target) : fs_(fs), target_(std::move(target)) {}

AtomicFile::~AtomicFile() { Abort(); }

// Failures name the target, which is what the caller knows, not the
// temporary name.
Status AtomicFile::Fail(Status s) {
  if (status_.ok()) status_ = error_of(target_, s);
  Abort();
  return status_;
}

// A name taken by someone else (or a link planted there) is passed over for
// another; nothing there is opened.
Status AtomicFile::Open() {
  if (!status_.ok()) return status_;
  Status s;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporary_name_for(target_);
    auto hold = hold_leftovers();
    s = fs_.CreateNew(name, &file_);
    if (s.ok()) {
      add_leftover(name, Leftover::File);
      temp_ = name;
      buffer_.reserve(kBufferSize);
      return s;
    }
    if (s.code() != EEXIST) break;
  }
  return Fail(s);
}

Status AtomicFile::Flush() {
  if (buffer_.empty()) return Status::Ok();
  Status s = Write(buffer_);
  buffer_.clear();
  return s;
}

// Every file made here is synced before it goes in place: the disk is asked
// to write each MiB as it comes, so that the sync at the end (where many runs
// that end together queue for the same journal commit) has little left, and
// the run's cores are not idle while the disk catches up.
Status AtomicFile::Write(std::string_view data) {
  constexpr int64_t kWriteBehind = 1 << 20;
  Status s = file_->Append(data);
  if (!s.ok()) return s;
  written_ += static_cast<int64_t>(data.size());
  if (written_ - started_ >= kWriteBehind) {
    file_->StartWriting(started_, written_ - started_);
    started_ = written_;
  }
  return s;
}

Status AtomicFile::Append(std::string_view data) {
  if (!status_.ok()) return status_;
  if (file_ == nullptr || finished_) return Fail(posix_error(target_, EBADF));
  if (buffer_.size() + data.size() > kBufferSize) {
    if (Status s = Flush(); !s.ok()) return Fail(std::move(s));
    if (data.size() >= kBufferSize) {
      if (Status s = Write(data); !s.ok()) return Fail(std::move(s));
      return Status::Ok();
    }
  }
  buffer_.append(data);
  return Status::Ok();
}

Status AtomicFile::Finish(bool sync) {
  if (!status_.ok()) return status_;
  if (file_ == nullptr || finished_) return Fail(posix_error(target_, EBADF));
  if (Status s = Flush(); !s.ok()) return Fail(std::move(s));
  if (sync) {
    if (Status s = file_->Sync(); !s.ok()) return Fail(std::move(s));
  }
  Status s = file_->Close();
  file_.reset();
  if (!s.ok()) return Fail(std::move(s));
  finished_ = true;
  return Status::Ok();
}

Status AtomicFile::Place() {
  if (!status_.ok()) return status_;
  if (!finished_ || placed_) return Fail(posix_error(target_, EBADF));
  if (Status s = fs_.Rename(temp_, target_); !s.ok()) return Fail(std::move(s));
  placed_ = true;
  drop_leftover(temp_);
  temp_.clear();
  return Status::Ok();
}

Status AtomicFile::Commit() {
  if (batch_ != nullptr) {
    if (Status s = Finish(false); !s.ok()) return s;
    batch_->Adopt(*this, last_);
    return Status::Ok();
  }
  if (Status s = Finish(true); !s.ok()) return s;
  if (Status s = Place(); !s.ok()) return s;
  // The file is whole under its name; a failed folder sync only leaves the
  // rename less durable, and is still reported.
  if (Status s = fs_.SyncDir(folder_of(target_)); !s.ok()) {
    status_ = s;
    return s;
  }
  return Status::Ok();
}

void AtomicFile::Abort() {
  file_.reset();
  buffer_.clear();
  if (!temp_.empty() && !placed_) {
    (void)fs_.Remove(temp_);  // a leftover, found and removed by the next run
    drop_leftover(temp_);
  }
  temp_.clear();
}

Status write_file_atomically(FileSystem& fs, const std::string& path, std::string_view bytes) {
  AtomicFile f(fs, path);
  if (Status s = f.Open(); !s.ok()) return s;
  if (Status s = f.Append(bytes); !s.ok()) return s;
  return f.Commit();
}

Status copy_into(FileSystem& fs, const std::string& from, AtomicFile& out) {
  std::unique_ptr<File> in;
  if (Status s = fs.Open(from, OpenMode::Read, &in); !s.ok()) return s;
  std::string buf(1 << 16, '\0');
  for (;;) {
    size_t got = 0;
    if (Status s = in->Read(buf.data(), buf.size(), &got); !s.ok()) return s;
    if (got == 0) break;
    if (Status s = out.Append(std::string_view(buf.data(), got)); !s.ok()) return s;
  }
  return Status::Ok();
}

Status copy_file(std::string_view from, std::string_view to, FileSystem& fs) {
  AtomicFile out(fs, std::string(to));
  if (Status s = out.Open(); !s.ok()) return s;
  if (Status s = copy_into(fs, std::string(from), out); !s.ok()) return s;
  return out.Commit();
}

}  // namespace ech35
