// The run's plain-text file and the file operations the destinations use,
// over a FileSystem. Names are file-system paths (UTF-8).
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
#include "host/files.h"


#include <cerrno>
#include <string>

namespace ech35 {
namespace {

// Error codes of the host's file operations.
constexpr int kFileNotFound = 2;
constexpr int kAccessDenied = 5;
constexpr int kFileNotOpen = 37;

int error_code(const Status& s) {
  return s.code() == ENOENT || s.code() == ENOTDIR ? kFileNotFound : kAccessDenied;
}

class FsTextFile final : public TextFile {
 public:
  explicit FsTextFile(FileSystem& fs) : fs_(fs) {}
  ~FsTextFile() override { Close(); }

  void SetName(std::string_view n) override { name_ = n; }
  const std::string& Name() const override { return name_; }

  int Open(Access access, Share share) override {
    if (file_ != nullptr) Close();
    std::unique_ptr<File> f;
    if (Status s = fs_.Open(name_, access == Access::ReadWrite ? OpenMode::ReadWrite : OpenMode::Read, &f); !s.ok())
      return Fail(s);
    if (share == Share::DenyAll || (share == Share::DenyWrite && access == Access::ReadWrite)) {
      if (Status s = f->Lock(true); !s.ok()) return Fail(s, kAccessDenied);
    } else if (share == Share::DenyWrite) {
      if (Status s = f->Lock(false); !s.ok()) return Fail(s, kAccessDenied);
    }
    file_ = std::move(f);
    return 0;
  }

  // The lines written are on the disk before the file closes.
  int Close() override {
    if (file_ == nullptr) return kFileNotOpen;
    std::unique_ptr<File> f = std::move(file_);
    const bool written = written_;
    written_ = false;
    int rc = 0;
    if (written) {
      if (Status s = f->Sync(); !s.ok()) rc = Fail(s, kAccessDenied);
    }
    if (Status s = f->Close(); !s.ok() && rc == 0) rc = Fail(s, kAccessDenied);
    return rc;
  }

  int Remove() override {
    if (Status s = fs_.Remove(name_); !s.ok()) return Fail(s);
    return 0;
  }

  // Creates the file empty (replacing one of the same name) and leaves it closed.
  int Create() override {
    std::unique_ptr<File> f;
    Status s = fs_.CreateNew(name_, &f);
    if (!s.ok() && s.code() == EEXIST) {
      (void)fs_.Remove(name_);  // the create after it tells whether the name is free
      s = fs_.CreateNew(name_, &f);
    }
    if (!s.ok()) return Fail(s);
    if (s = f->Close(); !s.ok()) return Fail(s, kAccessDenied);
    return 0;
  }

  // One record: ASC4:STRING without its trailing blanks and a CR LF line end.
  int Add() override {
    if (file_ == nullptr) return kFileNotOpen;
    std::string line(STRING.trimmed());
    line += "\r\n";
    if (Status s = file_->Append(line); !s.ok()) return Fail(s, kAccessDenied);
    written_ = true;
    return 0;
  }

  // The size of the open file, or of the named one when it is not open; 0 when
  // there is none.
  int64_t Bytes() override {
    int64_t n = 0;
    if (file_ != nullptr) return file_->Size(&n).ok() ? n : 0;
    std::unique_ptr<File> f;
    if (!fs_.Open(name_, OpenMode::Read, &f).ok() || !f->Size(&n).ok()) return 0;
    return n;
  }

  const Status& LastError() const override { return last_error_; }

 private:
  int Fail(const Status& s, int code = 0) {
    last_error_ = s;
    return code != 0 ? code : error_code(s);
  }

  FileSystem& fs_;
  std::string name_;
  std::unique_ptr<File> file_;
  bool written_ = false;  // Close makes the lines durable
  Status last_error_;
};

}  // namespace

std::unique_ptr<TextFile> make_text_file(FileSystem& fs) { return std::make_unique<FsTextFile>(fs); }

bool file_exists(std::string_view name) { return default_file_system().IsFile(std::string(name)); }

}  // namespace ech35
