// A forward iterator over a list that makes each entry when it is read
// (list[i] gives a value, not a reference to a kept object): the lists that
// hold their entries compactly.
#pragma once

#include <cstddef>

namespace ech35 {

template <class List, class Value>
class IndexIterator {
 public:
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  IndexIterator(const List* list, size_t i) : list_(list), i_(i) {}
  Value operator*() const { return (*list_)[i_]; }
  IndexIterator& operator++() {
    ++i_;
    return *this;
  }
  bool operator==(const IndexIterator& o) const { return i_ == o.i_; }
  bool operator!=(const IndexIterator& o) const { return i_ != o.i_; }

 private:
  const List* list_;
  size_t i_;
};

}  // namespace ech35
