/*
 * Gives each thread its own host and keeps the per-invoice record of a run. Neighbouring entries
 * with equal rows and pages share one span; lookups by entry or page search the spans, and a
 * change to one entry first splits its span and then recounts the page totals.
 */
#include "host/host.h"

#include <algorithm>

#include "host/globals.h"

namespace ech35 {

Host& host() {
  thread_local Host h;
  return h;
}

size_t RunOutcome::Invoices::SpanOf(size_t i) const {
  // Finds the first span starting after i and steps back one: with starts 0, 3 and 7, entry 5 is
  // in span 1. An i outside the entries breaks this, so callers check it first.
  const auto it = std::upper_bound(spans_.begin(), spans_.end(), i,
                                   [](size_t at, const Span& s) { return at < s.start; });
  return static_cast<size_t>(it - spans_.begin()) - 1;
}

std::string RunOutcome::Invoices::Consecutive(size_t i) const {
  if (queue_ == nullptr || i >= queue_->size()) return {};
  decltype(GLO.QGCIG.CNSFCT) consecutive;  // as the queue's buffer holds it
  consecutive = (*queue_)[i];
  return std::string(consecutive.view());
}

RunOutcome::Invoice RunOutcome::Invoices::operator[](size_t i) const {
  Invoice inv;
  if (i >= size_) return inv;
  const Span& s = spans_[SpanOf(i)];
  inv.consecutive = Consecutive(i);
  inv.rows = s.rows;
  inv.pages = s.pages;
  if (const auto p = problems_.find(i); p != problems_.end()) inv.problems = p->second;
  return inv;
}

void RunOutcome::Invoices::push_back(const Invoice& inv) {
  const int pages = std::max(0, inv.pages);
  if (!spans_.empty() && spans_.back().rows == inv.rows && spans_.back().pages == pages) {
    ++spans_.back().count;
  } else {
    // size_ and pages_ still exclude this entry, so they are its place and its first page.
    spans_.push_back(Span{size_, 1, pages_, inv.rows, pages});
  }
  if (!inv.problems.empty()) problems_[size_] = inv.problems;
  ++size_;
  pages_ += static_cast<size_t>(pages);
  without_pages_ += pages == 0 ? 1 : 0;
}

// Splitting entry 12 out of a span of 10 to 14 leaves 10-11, 12 and 13-14, and returns the middle
// index. References into spans_ do not survive the call.
size_t RunOutcome::Invoices::Isolate(size_t i) {
  size_t k = SpanOf(i);
  if (spans_[k].count == 1) return k;
  const Span s = spans_[k];
  std::vector<Span> parts;
  if (i > s.start) parts.push_back(Span{s.start, i - s.start, 0, s.rows, s.pages});
  parts.push_back(Span{i, 1, 0, s.rows, s.pages});
  if (i + 1 < s.start + s.count) parts.push_back(Span{i + 1, s.start + s.count - i - 1, 0, s.rows, s.pages});
  spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(k));
  spans_.insert(spans_.begin() + static_cast<std::ptrdiff_t>(k), parts.begin(), parts.end());
  Recount();
  return i > s.start ? k + 1 : k;
}

void RunOutcome::Invoices::Recount() {
  pages_ = without_pages_ = 0;
  for (Span& s : spans_) {
    s.first_page = pages_;
    pages_ += s.count * static_cast<size_t>(s.pages);
    without_pages_ += s.pages == 0 ? s.count : 0;
  }
}

void RunOutcome::Invoices::AddProblem(size_t i, std::string problem) {
  if (i < size_) problems_[i].push_back(std::move(problem));
}

size_t RunOutcome::Invoices::OfPage(size_t p) const {
  if (p >= pages_) return size_;
  // The last span that begins at or before p and has pages.
  auto it = std::upper_bound(spans_.begin(), spans_.end(), p,
                             [](size_t at, const Span& s) { return at < s.first_page; });
  // Spans without pages share first_page with a neighbour, so they are skipped on the way back.
  // With first_page 4 and 2 pages each, page 7 falls to the span's second entry.
  while (it != spans_.begin()) {
    const Span& s = *--it;
    if (s.pages == 0) continue;
    const size_t in = (p - s.first_page) / static_cast<size_t>(s.pages);
    if (in < s.count) return s.start + in;
  }
  return size_;
}

void RunOutcome::Invoices::DropPagesFrom(size_t from, const std::function<void(size_t, int)>& lost) {
  if (from >= pages_) return;
  const size_t i = OfPage(from);
  // Without the split, cutting this entry's pages would cut those of its equals too.
  size_t k = Isolate(i);
  Span& s = spans_[k];
  // If the entry holds pages 6 and 7 and from is 7, one page is kept and one lost.
  const int keep = static_cast<int>(from - s.first_page);
  const int gone = s.pages - keep;
  s.pages = keep;
  // Called while s is in use and the totals are still the old ones: the callback may add problems
  // but must not append entries.
  lost(i, gone);
  for (++k; k < spans_.size(); ++k) {
    Span& later = spans_[k];
    if (later.pages == 0) continue;
    for (size_t e = later.start; e < later.start + later.count; ++e) lost(e, later.pages);
    later.pages = 0;
  }
  Recount();
}

std::string RunOutcome::page_invoice(size_t p) const {
  const size_t i = invoices.OfPage(p);
  if (i >= invoices.size()) return {};
  return invoices.Consecutive(i);
}

}  // namespace ech35
