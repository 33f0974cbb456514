// The file system as the module and its tools use it: the few calls they make,
// behind one small class, so that a test can put a fake in its place that
// fails a chosen call (the Nth write, fsync, rename or open) and see what the
// caller makes of it. The real one is POSIX, reached through
// default_file_system().
//
// Every failure comes back as a Status whose message names the file and gives
// the system's error text ("out/F001.wmf: No space left on device") and whose
// code() is the error number.
//
// On top of it, AtomicFile: a file that appears under its name whole or not at
// all, and never writes through anything planted under a temporary name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

namespace ech35 {

class FileBatch;

// An open file. Not shared between threads; one file may be used on any one
// thread at a time.
class File {
 public:
  virtual ~File() = default;  // closes without looking at the result
  // Reads up to n bytes at the current position; *got 0 at the end.
  virtual Status Read(char* buf, size_t n, size_t* got) = 0;
  // Reads n bytes from offset on, without moving the current position (safe
  // beside Append on another thread); fails when the file ends before.
  virtual Status ReadAt(int64_t offset, char* buf, size_t n) = 0;
  // Writes every byte of data at the end of the file, or fails.
  virtual Status Append(std::string_view data) = 0;
  // The file's data on the disk.
  virtual Status Sync() = 0;
  // Starts writing bytes [offset, offset + n) to the disk and returns without
  // waiting for them: a hint, so that a Sync later finds less left to write.
  // Errors, if any, are Sync's.
  virtual void StartWriting(int64_t offset, int64_t n) {
    (void)offset;
    (void)n;
  }
  virtual Status Size(int64_t* bytes) = 0;
  // An advisory lock (flock), taken without waiting: fails with EWOULDBLOCK
  // when another open file holds a lock that excludes this one.
  virtual Status Lock(bool exclusive) = 0;
  // Closes; a write the system kept back may fail only here. Later calls fail.
  virtual Status Close() = 0;
  virtual const std::string& Path() const = 0;
};

enum class OpenMode { Read, ReadWrite };

// Held while it lives.
class PathLock {
 public:
  virtual ~PathLock() = default;
};

// Thread-safe: the real one holds no state, fakes lock their own.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file. ReadWrite does not follow a symbolic link (the
  // open fails with ELOOP), so a link planted there is never written through.
  virtual Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) = 0;
  // Creates path, empty, for reading and writing: fails with EEXIST when
  // anything is there, a symbolic link included (O_CREAT|O_EXCL|O_NOFOLLOW).
  virtual Status CreateNew(const std::string& path, std::unique_ptr<File>* file) = 0;
  // A file for reading and writing that has no name in dir (O_TMPFILE; where
  // the file system has none, one created and removed at once): it goes with
  // the process, however the process ends. Its path() is dir.
  virtual Status CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) = 0;
  // Renames from over to in one step.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // A second name to for the file from (a hard link); fails with EEXIST
  // when to is taken, EXDEV across file systems, EPERM where the file system
  // has no links.
  virtual Status Link(const std::string& from, const std::string& to) = 0;
  // Removes a file (a symbolic link itself, not its target).
  virtual Status Remove(const std::string& path) = 0;
  // Makes a folder and the folders above it that are missing; Ok when it is
  // there already.
  virtual Status MakeDirs(const std::string& path) = 0;
  // A new private folder (mode 0700) named prefix + the run's identity + "."
  // + 6 characters.
  virtual Status MakeTempDir(const std::string& prefix, std::string* path) = 0;
  // Removes an empty folder.
  virtual Status RemoveDir(const std::string& path) = 0;
  // The folder's entries (names and renames in it) on the disk.
  virtual Status SyncDir(const std::string& dir) = 0;
  // Everything written to the file system that holds dir on the disk
  // (syncfs): one flush for a whole set of files.
  virtual Status SyncFileSystem(const std::string& dir) = 0;
  // An exclusive lock on path, taken without waiting: the lock file path is
  // created when missing and removed when the lock goes. Fails with
  // EWOULDBLOCK when another holder has it.
  virtual Status LockPath(const std::string& path, std::unique_ptr<PathLock>* lock) = 0;
  // A regular file is there (links followed).
  virtual bool IsFile(const std::string& path) = 0;
};

// The system's file system.
FileSystem& default_file_system();

// The folder of a path ("." when it names none, "/" for a file at the root).
std::string folder_of(const std::string& path);

// st as an error of path: the same error number and text, naming path (the
// file the caller knows, not a temporary name). Ok and errors without a
// number stay as they are.
Status error_of(const std::string& path, const Status& st);

// What to do about a file error of this system error number, as text that
// ends a message line ("; free space there or pass another --tmpfile"), or ""
// when there is nothing to say. elsewhere: how to pick another place.
std::string file_advice(int code, std::string_view elsewhere);

// A fresh temporary name beside target: target + "." + the run's identity
// (platform/leftovers.h) + "." + 6 random characters + ".part". Nothing is
// created.
std::string temporary_name_for(const std::string& target);

// A file put in place whole or not at all. Its bytes go into a new temporary
// file created exclusively beside the target (target + ".ID.XXXXXX.part", never
// opened through a link, never one that was there before), every write and
// the close are checked, and Commit renames it over the target only when all
// went well. Any failure, or destruction before Commit, removes the temporary
// file and leaves the target (or its absence) as it was.
//
// Writes are buffered: Append fails on the write that fails, which may be a
// later Append or Finish. Not thread-safe; may move between threads.
class AtomicFile {
 public:
  AtomicFile(FileSystem& fs, std::string target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file. REQUIRES: not opened yet.
  Status Open();
  // Adds bytes. After a failure every later call fails with the same status.
  Status Append(std::string_view data);
  // Writes what is buffered, makes it durable when sync, closes. After it
  // only Place or Abort.
  Status Finish(bool sync);
  // Renames the finished temporary file over the target. On failure the
  // temporary file is removed.
  Status Place();
  // Finish(true), Place, and the target's folder synced: the file is on the
  // disk under its name when this returns Ok. Staged into a batch (StageInto),
  // Finish(false) and the file handed to the batch, which puts it in place.
  Status Commit();
  // Commit stages the file into batch instead of placing it. Null: places.
  void StageInto(FileBatch* batch, bool last = false) {
    batch_ = batch;
    last_ = last;
  }
  // Removes the temporary file (when there is one); the target is untouched.
  void Abort();
  // Hands the finished temporary file to the caller, who renames or removes
  // it: this object forgets it, and the caller drops it from the leftovers
  // (platform/leftovers.h) when it does. REQUIRES: Finish succeeded.
  void Release() { temp_.clear(); }

  const std::string& target() const { return target_; }
  const std::string& temporary() const { return temp_; }
  // The first failure so far (Ok when none).
  const Status& status() const { return status_; }

 private:
  Status Flush();
  Status Write(std::string_view data);
  Status Fail(Status s);

  FileSystem& fs_;
  std::string target_;
  std::string temp_;
  std::unique_ptr<File> file_;
  std::string buffer_;
  int64_t written_ = 0;  // bytes handed to the file
  int64_t started_ = 0;  // of those, the ones the disk was asked to write (StartWriting)
  Status status_;
  bool finished_ = false;
  bool placed_ = false;
  FileBatch* batch_ = nullptr;
  bool last_ = false;
};

// Writes bytes into path through an AtomicFile (synced): path holds exactly
// bytes, or is as it was.
Status write_file_atomically(FileSystem& fs, const std::string& path, std::string_view bytes);

// Copies a file byte for byte through an AtomicFile: to ends up a whole copy
// of from, or as it was.
Status copy_file(std::string_view from, std::string_view to, FileSystem& fs = default_file_system());

// Every byte of from appended to out (not yet finished).
Status copy_into(FileSystem& fs, const std::string& from, AtomicFile& out);

}  // namespace ech35
