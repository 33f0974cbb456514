// Files as the host offers them: exists, open, create, delete, close, size,
// copy, and a plain-text file written one line at a time; all over a
// FileSystem (platform/file_system.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "base/text.h"
#include "platform/file_batch.h"
#include "platform/file_system.h"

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
  // The system's error of the last operation that failed (Ok when none did):
  // the file and the error text, for reports.
  virtual const Status& LastError() const = 0;
};

// The text file over fs. Create replaces a file of the name with a new one
// (created exclusively: a link planted under the name is removed, never
// written through); a ReadWrite open does not follow links.
std::unique_ptr<TextFile> make_text_file(FileSystem& fs = default_file_system());

}  // namespace ech35
