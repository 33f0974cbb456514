// Files put in place together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "platform/file_system.h"

namespace ech35 {

// Files written under temporary names and put in place together: each one
// appears under its name complete or not at all, also after a system crash,
// for the price of one flush of each file system instead of one per file.
// Files left staged when the batch goes are removed.
class FileBatch {
 public:
  explicit FileBatch(FileSystem& fs = default_file_system()) : fs_(fs) {}
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // Copies from into a new temporary file beside to. On failure nothing of to
  // is staged and the status says why.
  Status Copy(std::string_view from, std::string_view to);
  // A fresh temporary name beside to, under which the caller writes the file
  // itself (creating it exclusively); the file is staged from now on.
  std::string Stage(std::string_view to);
  // Drops a staged file (removes its temporary file).
  void Drop(std::string_view to);

  struct Placed {
    std::string target;
    Status status;  // Ok: the file is whole under its name
  };
  // Makes every staged file durable, then renames each over its target in the
  // order staged, then makes the renames durable. Each target with how it
  // went, in the order staged; a target that failed is as it was before.
  std::vector<Placed> Commit();

 private:
  struct Staged {
    std::string target, temporary;
  };
  FileSystem& fs_;
  std::vector<Staged> staged_;
};

}  // namespace ech35
