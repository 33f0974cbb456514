// Files put in place together.
#include "platform/file_batch.h"

#include "platform/leftovers.h"

namespace ech35 {

FileBatch::~FileBatch() {
  for (const auto& st : staged_) {
    fs_.Remove(st.temporary);
    drop_leftover(st.temporary);
  }
}

// The copy is finished (closed, not yet synced) under its temporary name; the
// batch owns that name from here on.
Status FileBatch::Copy(std::string_view from, std::string_view to) {
  AtomicFile out(fs_, std::string(to));
  Status s = out.Open();
  if (s.ok()) s = copy_into(fs_, std::string(from), out);
  if (s.ok()) s = out.Finish(false);
  if (!s.ok()) return s;
  staged_.push_back({std::string(to), out.temporary()});
  out.Release();
  return Status::Ok();
}

std::string FileBatch::Stage(std::string_view to) {
  staged_.push_back({std::string(to), temporary_name_for(std::string(to))});
  add_leftover(staged_.back().temporary, Leftover::File);  // whoever makes it, it goes on a signal
  return staged_.back().temporary;
}

void FileBatch::Drop(std::string_view to) {
  for (auto it = staged_.begin(); it != staged_.end(); ++it) {
    if (it->target == to) {
      fs_.Remove(it->temporary);
      drop_leftover(it->temporary);
      staged_.erase(it);
      return;
    }
  }
}

// One sync per folder holding a staged file makes the data durable before any
// rename (a folder's file system synced once); one sync per folder then makes
// the renames durable. A folder whose data could not be synced puts none of
// its files in place.
std::vector<FileBatch::Placed> FileBatch::Commit() {
  std::vector<std::string> folders;
  std::vector<Status> synced;
  auto folder_status = [&](const std::string& f) -> Status& {
    for (size_t i = 0; i < folders.size(); ++i)
      if (folders[i] == f) return synced[i];
    folders.push_back(f);
    synced.push_back(fs_.SyncFileSystem(f));
    return synced.back();
  };
  for (const auto& st : staged_) folder_status(folder_of(st.target));
  std::vector<Placed> placed;
  for (const auto& st : staged_) {
    Status s = folder_status(folder_of(st.target));
    if (s.ok()) s = fs_.Rename(st.temporary, st.target);
    if (!s.ok()) fs_.Remove(st.temporary);
    drop_leftover(st.temporary);
    placed.push_back({st.target, s});
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    if (!synced[i].ok()) continue;
    if (Status s = fs_.SyncDir(folders[i]); !s.ok())
      for (auto& p : placed)
        if (p.status.ok() && folder_of(p.target) == folders[i]) p.status = s;
  }
  staged_.clear();
  return placed;
}

}  // namespace ech35
