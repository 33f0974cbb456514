// Files on POSIX: the run's plain-text file and the file operations the
// destinations use. Names are file-system paths (UTF-8).
//
// Sharing. The host's open modes name what others may do with a file while it
// is open. Here they become advisory flock(2) locks, taken without waiting:
//
//   ReadWrite, DenyWrite or DenyAll   exclusive lock: no other lock-taking
//   ReadOnly, DenyAll                 opener gets the file; plain readers
//                                     (cat, a viewer) still read it
//   ReadOnly, DenyWrite               shared lock: other readers of the same
//                                     kind are let in, a writer is not
//   DenyNone                          no lock
//
// An open whose lock is refused fails with kAccessDenied, as a sharing
// violation does on the host.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace ech35 {
namespace {

// Error codes of the host's file operations.
constexpr int kFileNotFound = 2;
constexpr int kAccessDenied = 5;
constexpr int kFileNotOpen = 37;

int error_code(int err) { return err == ENOENT || err == ENOTDIR ? kFileNotFound : kAccessDenied; }

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

class PosixTextFile final : public TextFile {
 public:
  ~PosixTextFile() override { Close(); }

  void SetName(std::string_view n) override { name_ = n; }
  const std::string& Name() const override { return name_; }

  int Open(Access access, Share share) override {
    Close();
    const int fd = ::open(name_.c_str(), (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return error_code(errno);
    int lock = 0;
    if (share == Share::DenyAll || (share == Share::DenyWrite && access == Access::ReadWrite))
      lock = LOCK_EX;
    else if (share == Share::DenyWrite)
      lock = LOCK_SH;
    if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
      ::close(fd);
      return kAccessDenied;
    }
    fd_ = fd;
    return 0;
  }

  int Close() override {
    if (fd_ < 0) return kFileNotOpen;
    int rc = 0;
    if (written_ && ::fsync(fd_) != 0) rc = kAccessDenied;
    ::close(fd_);  // releases the lock
    fd_ = -1;
    written_ = false;
    return rc;
  }

  int Remove() override { return ::unlink(name_.c_str()) == 0 ? 0 : error_code(errno); }

  // Creates the file empty (replacing one of the same name) and leaves it closed.
  int Create() override {
    const int fd = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return error_code(errno);
    ::close(fd);
    return 0;
  }

  // One record: ASC4:STRING without its trailing blanks and a CR LF line end.
  int Add() override {
    if (fd_ < 0) return kFileNotOpen;
    std::string line(STRING.trimmed());
    line += "\r\n";
    if (::lseek(fd_, 0, SEEK_END) < 0 || !write_all(fd_, line.data(), line.size())) return kAccessDenied;
    written_ = true;
    return 0;
  }

  // The size of the open file, or of the named one when it is not open; 0 when
  // there is none.
  int64_t Bytes() override {
    struct stat st{};
    const int rc = fd_ >= 0 ? ::fstat(fd_, &st) : ::stat(name_.c_str(), &st);
    return rc == 0 ? static_cast<int64_t>(st.st_size) : 0;
  }

 private:
  std::string name_;
  int fd_ = -1;
  bool written_ = false;  // Close makes the lines durable
};

}  // namespace

std::unique_ptr<TextFile> make_text_file() { return std::make_unique<PosixTextFile>(); }

bool file_exists(std::string_view name) {
  struct stat st{};
  return ::stat(std::string(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Copies the bytes of src into a new file dst (replaced when there); on
// failure dst is removed. sync: the copy is on the disk when this returns.
int copy_bytes(const std::string& src, const std::string& dst, bool sync) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return error_code(errno);
  const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return error_code(e);
  }
  bool ok = true;
  char buf[1 << 16];
  for (;;) {
    const ssize_t r = ::read(in, buf, sizeof buf);
    if (r == 0) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (!write_all(out, buf, static_cast<size_t>(r))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  if (sync && ::fsync(out) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(dst.c_str());
    return kAccessDenied;
  }
  return 0;
}

std::string temporary_name(std::string_view target) { return std::string(target) + ".part"; }

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The copy is written under a temporary name in the target's folder and renamed
// over the target once complete and on the disk, so the target is never seen
// half written.
int copy_file(std::string_view from, std::string_view to) {
  const std::string tmp = temporary_name(to);
  if (const int rc = copy_bytes(std::string(from), tmp, true); rc != 0) return rc;
  if (::rename(tmp.c_str(), std::string(to).c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return error_code(e);
  }
  return 0;
}

FileBatch::~FileBatch() {
  for (const auto& t : targets_) ::unlink(temporary_name(t).c_str());
}

int FileBatch::Copy(std::string_view from, std::string_view to) {
  const int rc = copy_bytes(std::string(from), temporary_name(to), false);
  if (rc == 0) targets_.emplace_back(to);
  return rc;
}

std::string FileBatch::Stage(std::string_view to) {
  targets_.emplace_back(to);
  return temporary_name(to);
}

void FileBatch::Drop(std::string_view to) {
  for (auto it = targets_.begin(); it != targets_.end(); ++it) {
    if (*it == to) {
      ::unlink(temporary_name(to).c_str());
      targets_.erase(it);
      return;
    }
  }
}

// One syncfs per file system holding a staged file makes the data durable
// before any rename; one fsync per folder then makes the renames durable.
std::vector<std::string> FileBatch::Commit() {
  std::vector<std::string> failed;
  std::vector<std::string> folders;
  for (const auto& t : targets_) {
    const std::string f = folder_of(t);
    bool seen = false;
    for (const auto& g : folders) seen = seen || g == f;
    if (!seen) folders.push_back(f);
  }
  std::vector<dev_t> synced;
  for (const auto& f : folders) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    bool seen = ::fstat(fd, &st) != 0;
    for (dev_t d : synced) seen = seen || d == st.st_dev;
    if (!seen) {
      ::syncfs(fd);
      synced.push_back(st.st_dev);
    }
    ::close(fd);
  }
  for (const auto& t : targets_) {
    const std::string tmp = temporary_name(t);
    if (::rename(tmp.c_str(), t.c_str()) != 0) {
      ::unlink(tmp.c_str());
      failed.push_back(t);
    }
  }
  for (const auto& f : folders) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fsync(fd);
    ::close(fd);
  }
  targets_.clear();
  return failed;
}

int rename_file(std::string_view from, std::string_view to) {
  return std::rename(std::string(from).c_str(), std::string(to).c_str()) == 0 ? 0 : error_code(errno);
}

}  // namespace ech35
