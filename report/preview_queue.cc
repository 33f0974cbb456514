// The page queue, with the names of a store's consecutive pages held as runs.
#include <fmt/format.h>

#include <algorithm>

#include "report/report.h"

namespace ech35 {
namespace {

// The number of a name PREFIX + "page" + digits + ".wmf" whose digits are the
// number as the store writes it (five at least); 0 when name is none.
int page_number(std::string_view name, size_t* prefix_size) {
  if (!name.ends_with(".wmf")) return 0;
  const size_t end = name.size() - 4;
  size_t d = end;
  while (d > 0 && name[d - 1] >= '0' && name[d - 1] <= '9') --d;
  if (end - d < 5 || end - d > 9 || d < 4 || name.substr(d - 4, 4) != "page") return 0;
  int n = 0;
  for (size_t i = d; i < end; ++i) n = n * 10 + (name[i] - '0');
  if (n <= 0 || fmt::format("{:05d}", n) != name.substr(d, end - d)) return 0;
  *prefix_size = d - 4;
  return n;
}

}  // namespace

void PreviewQueue::push_back(std::string_view name) {
  size_t prefix = 0;
  const int n = page_number(name, &prefix);
  if (n != 0 && !segments_.empty()) {
    Segment& last = segments_.back();
    if (last.first != 0 && last.first + static_cast<int>(last.count) == n && last.prefix == name.substr(0, prefix)) {
      ++last.count;
      ++size_;
      return;
    }
  }
  Segment s;
  s.start = size_;
  s.count = 1;
  if (n != 0) {
    s.prefix = std::string(name.substr(0, prefix));
    s.first = n;
  } else {
    s.prefix = std::string(name);
  }
  segments_.push_back(std::move(s));
  ++size_;
}

String<256> PreviewQueue::operator[](size_t i) const {
  auto it = std::upper_bound(segments_.begin(), segments_.end(), i,
                             [](size_t at, const Segment& s) { return at < s.start; });
  if (it == segments_.begin() || i >= size_) return String<256>();
  const Segment& s = *std::prev(it);
  if (s.first == 0) return String<256>(s.prefix);
  return String<256>(fmt::format("{}page{:05d}.wmf", s.prefix, s.first + static_cast<int>(i - s.start)));
}

void PreviewQueue::resize(size_t n) {
  if (n >= size_) return;
  while (!segments_.empty() && segments_.back().start >= n) segments_.pop_back();
  if (!segments_.empty()) segments_.back().count = n - segments_.back().start;
  size_ = n;
}

std::vector<std::string> PreviewQueue::names() const {
  std::vector<std::string> out;
  out.reserve(size_);
  for (size_t i = 0; i < size_; ++i) out.push_back(name(i));
  return out;
}

// A numbered run is never blank; a name of its own may be.
PreviewQueue PreviewQueue::NonBlank() const {
  PreviewQueue out;
  for (const Segment& s : segments_) {
    if (s.first == 0 && String<256>(s.prefix).blank()) continue;
    Segment copy = s;
    copy.start = out.size_;
    out.segments_.push_back(std::move(copy));
    out.size_ += s.count;
  }
  return out;
}

}  // namespace ech35
