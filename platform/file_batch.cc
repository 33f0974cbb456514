// The run's files put in place together.
#include "platform/file_batch.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/i18n.h"
#include "platform/leftovers.h"

namespace ech35 {

FileBatch::~FileBatch() {
  for (const auto& st : staged_) Remove(st);
  RemoveFolders();
}

void FileBatch::Remove(const Staged& s) {
  (void)fs_.Remove(s.temporary);  // a leftover at worst, found and removed by the next run
  if (!s.taken) drop_leftover(s.temporary);
}

void FileBatch::RemoveFolders() {
  for (const auto& f : folders_after_) (void)fs_.RemoveDir(f);  // not empty: its files are someone's
  folders_after_.clear();
}

// The copy is finished (closed, not yet synced) under its temporary name; the
// batch owns that name from here on.
Status FileBatch::Copy(std::string_view from, std::string_view to) {
  AtomicFile out(fs_, std::string(to));
  Status s = out.Open();
  if (s.ok()) s = copy_into(fs_, std::string(from), out);
  if (s.ok()) s = out.Finish(false);
  if (!s.ok()) return s;
  Adopt(out);
  return Status::Ok();
}

Status FileBatch::Write(std::string_view bytes, std::string_view to, bool last) {
  AtomicFile out(fs_, std::string(to));
  Status s = out.Open();
  if (s.ok()) s = out.Append(bytes);
  if (s.ok()) s = out.Finish(false);
  if (!s.ok()) return s;
  Adopt(out, last);
  return Status::Ok();
}

void FileBatch::Adopt(AtomicFile& out, bool last) {
  staged_.push_back({out.target(), out.temporary(), last});
  out.Release();
}

std::string FileBatch::Stage(std::string_view to, bool last) {
  staged_.push_back({std::string(to), temporary_name_for(std::string(to)), last});
  add_leftover(staged_.back().temporary, Leftover::File);  // whoever makes it, it goes on a signal
  return staged_.back().temporary;
}

void FileBatch::Take(const std::string& file, std::string_view to) {
  staged_.push_back({std::string(to), file, false, true});
}

void FileBatch::Drop(std::string_view to) {
  for (auto it = staged_.begin(); it != staged_.end(); ++it) {
    if (it->target == to) {
      if (!it->taken) Remove(*it);  // a file taken is its owner's again
      staged_.erase(it);
      return;
    }
  }
}

std::vector<std::string> FileBatch::Targets() const {
  std::vector<std::string> t;
  for (bool last : {false, true})
    for (const auto& s : staged_)
      if (s.last == last) t.push_back(s.target);
  return t;
}

std::string FileBatch::Problem(const Committed& c) {
  if (c.status.ok()) return "";
  if (c.placed)
    return trf("the run's files are in place, but not yet safe on the disk: {}", c.status.message()) +
           file_advice(c.status.code(), "");
  return trf("nothing of this run was put in place, the earlier files are as they were: {}", c.status.message()) +
         file_advice(c.status.code(), "");
}

// A few files are synced one by one: a flush of the whole file system also
// waits for whatever else is being written there (the other slices of a
// queue printed at once, a build), and those waits line the slices up at
// their end. Many files (page images) take one flush of each file system
// instead of a journal commit each.
Status FileBatch::SyncStaged(const std::vector<std::string>& folders) {
  if (staged_.size() > kSyncEachUpTo) {
    for (const auto& f : folders)
      if (Status s = fs_.SyncFileSystem(f); !s.ok()) return s;
    return Status::Ok();
  }
  for (const auto& st : staged_)
    if (Status s = sync_file_at(fs_, st.temporary, st.target); !s.ok()) return s;
  return Status::Ok();
}

Status sync_file_at(FileSystem& fs, const std::string& path, const std::string& shown) {
  std::unique_ptr<File> file;
  Status s = fs.Open(path, OpenMode::Read, &file);
  if (s.ok()) s = file->Sync();
  return error_of(shown, s);
}

FileBatch::Committed FileBatch::Commit() {
  Committed out;
  std::stable_partition(staged_.begin(), staged_.end(), [](const Staged& s) { return !s.last; });
  std::vector<std::string> folders;
  for (const auto& st : staged_) {
    const std::string f = folder_of(st.target);
    if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
  }
  // The long part: every staged file's data on the disk before any name
  // changes (what a crash leaves is the earlier file or the whole new one).
  out.status = SyncStaged(folders);
  struct Earlier {
    std::string target, second;  // second: "" when there was none
    bool moved = false;          // renamed aside (no links there), not linked
  };
  std::vector<Earlier> earlier;
  size_t done = 0;  // staged files renamed over their targets
  if (out.status.ok()) {
    // The short part, which a signal does not cut.
    auto hold = hold_leftovers();
    for (; done < staged_.size(); ++done) {
      const Staged& st = staged_[done];
      Earlier e{st.target, temporary_name_for(st.target)};
      add_leftover(e.second, Leftover::File);
      Status s = fs_.Link(st.target, e.second);
      if (!s.ok() && s.code() != ENOENT && s.code() != EEXIST) {
        s = fs_.Rename(st.target, e.second);  // a file system without links
        e.moved = s.ok();
      }
      if (!s.ok() && s.code() == ENOENT) {  // no earlier file
        drop_leftover(e.second);
        e.second.clear();
        s = Status::Ok();
      }
      if (s.ok()) s = fs_.Rename(st.temporary, st.target);
      if (!s.ok() && e.moved) (void)fs_.Rename(e.second, st.target);  // put back; s says why it failed
      if (!s.ok()) {
        if (!e.second.empty()) {
          if (!e.moved) (void)fs_.Remove(e.second);  // the second name of an earlier file still in place
          drop_leftover(e.second);
        }
        out.status = s;
        break;
      }
      if (!st.taken) drop_leftover(st.temporary);
      earlier.push_back(std::move(e));
    }
    if (out.status.ok()) {
      set_run_files_placed(true);
    } else {
      // Every earlier file back under its name, the new ones gone.
      for (size_t i = earlier.size(); i-- > 0;) {
        const Earlier& e = earlier[i];
        if (e.second.empty()) {
          (void)fs_.Remove(e.target);  // a new file where there was none; the status says why
        } else if (Status s = fs_.Rename(e.second, e.target); s.ok()) {
          drop_leftover(e.second);
        } else {
          out.status = Status::Error(out.status.message() + "; " + s.message() + " could not be put back", s.code());
        }
      }
      earlier.clear();
    }
  }
  wait_for_pending_signal();  // a signal that came during the step is acted on now
  out.placed = out.status.ok();
  for (size_t i = out.placed ? staged_.size() : 0; i < staged_.size(); ++i)
    if (i >= done || !out.placed) Remove(staged_[i]);
  if (out.placed) {
    for (const auto& f : folders)
      if (Status s = fs_.SyncDir(f); !s.ok() && out.status.ok()) out.status = s;
    for (const auto& e : earlier) {
      if (e.second.empty()) continue;
      (void)fs_.Remove(e.second);  // the earlier file's second name; a leftover at worst
      drop_leftover(e.second);
    }
  }
  staged_.clear();
  RemoveFolders();
  return out;
}

}  // namespace ech35
