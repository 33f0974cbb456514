// The run's files put in place together: all of them, or none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "platform/file_system.h"

namespace ech35 {

// Files written under temporary names (the long work) and put in place in
// one short step: every file appears under its name complete, or none does
// and the earlier files of those names are as they were.
//
// Commit makes the staged data durable (an fsync of each file, or, for more
// than kSyncEachUpTo files, one flush of each file system), then,
// holding the leftovers' hold (platform/leftovers.h) so that a signal waits
// for the step to end, gives each earlier file of a target a second name (a
// hard link) and renames each staged file over its target: first the files
// staged as they come, then those staged as "last" (a description that lists
// the others, a summary), each group in the order staged. A rename that fails
// puts every earlier file back. Then the folders are synced and the earlier
// files' second names removed.
//
// Files left staged when the batch goes are removed.
class FileBatch {
 public:
  // Up to this many staged files are synced one by one.
  static constexpr size_t kSyncEachUpTo = 16;

  explicit FileBatch(FileSystem& fs = default_file_system()) : fs_(fs) {}
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // Copies from into a new temporary file beside to. On failure nothing of to
  // is staged and the status says why.
  Status Copy(std::string_view from, std::string_view to);
  // Writes bytes into a new temporary file beside to, staged the same way.
  Status Write(std::string_view bytes, std::string_view to, bool last = false);
  // A fresh temporary name beside to, under which the caller writes the file
  // itself (creating it exclusively); the file is staged from now on.
  std::string Stage(std::string_view to, bool last = false);
  // The finished temporary file of out (Finish succeeded) is staged for its
  // target; the batch owns it from here on.
  void Adopt(AtomicFile& out, bool last = false);
  // A file of the caller's (on the file system of to) is staged for to: it
  // is renamed there, never copied. It is not listed among the leftovers (it
  // lies in a folder that is); the batch removes it when it goes unplaced.
  void Take(const std::string& file, std::string_view to);
  // A folder that goes, when empty, once the batch has placed or dropped its
  // files (the folder of files taken).
  void RemoveAfter(const std::string& folder) { folders_after_.push_back(folder); }
  // Drops a staged file (removes its temporary file; a file taken is left to
  // its owner).
  void Drop(std::string_view to);
  bool empty() const { return staged_.empty(); }
  // The targets staged, in the order they are to be placed.
  std::vector<std::string> Targets() const;

  struct Committed {
    bool placed = false;  // every staged file is in place (and no earlier one is left of them)
    // The first failure: why nothing was placed, or, with placed, a folder
    // whose renames could not be made durable. The path it names is the one
    // that failed.
    Status status;
  };
  // Puts every staged file in place, or none (see above). The batch is empty
  // afterwards.
  Committed Commit();
  // The line that tells what a commit that did not go well left: nothing of
  // the run in place, or the files in place but their folder not synced; ""
  // when it went well.
  static std::string Problem(const Committed& c);

 private:
  struct Staged {
    std::string target, temporary;
    bool last = false;
    bool taken = false;  // the caller's file, not listed
  };
  Status SyncStaged(const std::vector<std::string>& folders);
  void Remove(const Staged& s);
  void RemoveFolders();

  FileSystem& fs_;
  std::vector<Staged> staged_;
  std::vector<std::string> folders_after_;
};

// The data of the file at path on the disk (it is opened to be synced); a
// failure names shown, the file the caller knows.
Status sync_file_at(FileSystem& fs, const std::string& path, const std::string& shown);

}  // namespace ech35
