// QITE: the grouped-line queue, in ascending order of code.
#include "state/run_state.h"

namespace ech35 {

int QITEQueue::GetByKey() {
  auto it = entries_.find(std::string(rec.COD_IPF.trimmed()));
  if (it == entries_.end()) return 30;
  rec = it->second;
  return 0;
}

void QITEQueue::Put() { entries_[std::string(rec.COD_IPF.trimmed())] = rec; }

void QITEQueue::Add() { entries_.emplace(std::string(rec.COD_IPF.trimmed()), rec); }

int QITEQueue::Get(int i) {
  if (i < 1 || i > Records()) return 30;
  auto it = entries_.begin();
  std::advance(it, i - 1);
  rec = it->second;
  return 0;
}

}  // namespace ech35
