#include "page/page_model.h"

#include <cmath>

namespace ech35 {

// Pages in the pool at most: as many as the writers may hold at once (the
// PDF writer's 32 pages in flight, which come back 16 at a time, the pages
// kept for further copies, the page images' queue), so that a page laid out
// is nearly always one given back, its texts' memory reused, rather than a
// page allocated anew while as many are freed. The pool holds no more
// pages than the run had in flight at its busiest.
constexpr size_t kPooledPages = 48;

std::unique_ptr<Page> PagePool::Take() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!free_.empty()) {
      std::unique_ptr<Page> p = std::move(free_.back());
      free_.pop_back();
      return p;
    }
  }
  return std::make_unique<Page>();
}

std::shared_ptr<const Page> PagePool::Share(std::unique_ptr<Page> page) {
  return std::shared_ptr<const Page>(page.release(), [pool = shared_from_this()](const Page* p) {
    std::unique_ptr<Page> back(const_cast<Page*>(p));
    std::lock_guard<std::mutex> lock(pool->mu_);
    if (pool->free_.size() < kPooledPages) pool->free_.push_back(std::move(back));
  });
}

int font_height_of_points(double points) { return static_cast<int>(std::lround(points * 1000.0 / 72.0)); }

namespace {

struct Fit {
  double s, dx, dy;
  int x(int v) const { return static_cast<int>(std::lround(dx + v * s)); }
  int y(int v) const { return static_cast<int>(std::lround(dy + v * s)); }
  int len(int v) const { return static_cast<int>(std::lround(v * s)); }
  // Edges are placed, and the size follows from them, so that two rectangles
  // that share an edge still share it.
  PageRect rect(const PageRect& r) const {
    const int l = x(r.x), t = y(r.y);
    return {l, t, x(r.right()) - l, y(r.bottom()) - t};
  }
  int pen(int v) const { return v > 0 && len(v) < 1 ? 1 : len(v); }
};

}  // namespace

void fit_page(Page& page, int from_w, int from_h) {
  if (from_w <= 0 || from_h <= 0) return;
  const double sx = static_cast<double>(page.width) / from_w;
  const double sy = static_cast<double>(page.height) / from_h;
  const double s = sx < sy ? sx : sy;
  const Fit f{s, (page.width - from_w * s) / 2, (page.height - from_h * s) / 2};
  for (auto& op : page.ops) {
    if (auto* t = std::get_if<TextRun>(&op)) {
      t->x = f.x(t->x);
      t->baseline = f.y(t->baseline);
      t->font.height = f.len(t->font.height);
      t->box = f.rect(t->box);
    } else if (auto* r = std::get_if<RectOp>(&op)) {
      r->r = f.rect(r->r);
      r->pen = f.pen(r->pen);
    } else if (auto* l = std::get_if<LineOp>(&op)) {
      l->x1 = f.x(l->x1);
      l->y1 = f.y(l->y1);
      l->x2 = f.x(l->x2);
      l->y2 = f.y(l->y2);
      l->pen = f.pen(l->pen);
    } else if (auto* im = std::get_if<ImageOp>(&op)) {
      im->dest = f.rect(im->dest);
    } else if (auto* c = std::get_if<ClipBegin>(&op)) {
      c->r = f.rect(c->r);
    }
  }
}

}  // namespace ech35
