// Files as the host offers them: exists, open, create, delete, close, size,
// copy, and a plain-text file written one line at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace ech35 {

bool file_exists(std::string_view name);

// Open modes of the host's files.
enum class Access { ReadOnly, ReadWrite };
enum class Share { DenyAll, DenyWrite, DenyNone };

// The plain-text file of a run (ASC4), one 255-character field ASC4:STRING per
// line. Its name is set before each use. Every operation answers 0 for success
// or an error code; the caller decides whether to look.
class TextFile {
 public:
  virtual ~TextFile() = default;
  String<255> STRING;  // ASC4:STRING, the record buffer
  virtual void SetName(std::string_view name) = 0;
  virtual const std::string& Name() const = 0;
  virtual int Open(Access access, Share share) = 0;
  virtual int Close() = 0;
  virtual int Remove() = 0;
  virtual int Create() = 0;
  // Appends ASC4:STRING as one line.
  virtual int Add() = 0;
  virtual int64_t Bytes() = 0;
};

std::unique_ptr<TextFile> make_text_file();

// Copies a file byte for byte; the target is replaced. 0 on success.
int copy_file(std::string_view from, std::string_view to);

// Renames a file, replacing the target in one step. 0 on success.
int rename_file(std::string_view from, std::string_view to);

// Files written under temporary names and put in place together: each one
// appears under its name complete or not at all, also after a system crash,
// for the price of one flush of the file system instead of one per file.
// Files left staged when the batch goes are removed.
class FileBatch {
 public:
  FileBatch() = default;
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // Copies from into the temporary name of to. 0 on success; on failure
  // nothing of to is staged.
  int Copy(std::string_view from, std::string_view to);
  // The temporary name under which the caller writes the file to itself; the
  // file is staged from now on.
  std::string Stage(std::string_view to);
  // Drops a staged file (removes its temporary file).
  void Drop(std::string_view to);
  // Makes every staged file durable, then renames each over its target in the
  // order staged. The targets that could not be put in place are returned.
  std::vector<std::string> Commit();

 private:
  std::vector<std::string> targets_;
};

}  // namespace ech35
