// Pages per second of the report engine: from a filled run state to WMF page
// files, and from WMF page files to one PDF. One thread.
//
//   ./build/report_bench
//
// items_per_second is pages per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "render/replay.h"
#include "report/report_engine.h"
#include "tests/form/filled_run.h"
#include "tests/render/page_helpers.h"

namespace ech35 {
namespace {

// Pages written per report before it is closed (which removes them), so that
// the disk does not fill up however long the benchmark runs.
constexpr int kPagesPerReport = 500;

void set_logos(Report& r, const testing::TempDir& dir, bool logos) {
  if (!logos) return;
  testing::write_png(dir / "logo.png", 240, 96, 0xC81E1E);
  testing::write_png(dir / "logo1.png", 96, 108, 0x1E1EC8);
  r.SetImage("?LOGO", dir / "logo.png");
  r.SetImage("?LOGO1", dir / "logo1.png");
}

// The whole print of one invoice page: the bound values read and formatted,
// the layout, the WMF built and written to its own file, the page queued.
void BM_RunStateToWmfFiles(benchmark::State& state) {
  const bool logos = state.range(0) != 0;
  testing::TempDir dir;
  testing::FilledRun f;
  Report& r = *f.run->report;
  set_logos(r, dir, logos);
  PreviewQueue q;
  r.DeliverTo(&q);
  int64_t pages = 0;
  int in_report = 0;
  for (auto _ : state) {
    f.run->LOC.TOTAL += 1;  // every page its own values
    r.PrintDetail();
    ++pages;
    if (++in_report == kPagesPerReport) {
      r.EndPage();
      r.Close();
      q.clear();
      in_report = 0;
    }
  }
  r.Close();
  state.SetItemsProcessed(pages);
  state.SetLabel(logos ? "with both logos" : "without logos");
}
BENCHMARK(BM_RunStateToWmfFiles)->Arg(0)->Arg(1);

// One PDF of many pages replayed from their WMF files.
void BM_WmfFilesToOnePdf(benchmark::State& state) {
  const bool logos = state.range(0) != 0;
  const int pages = 2000;
  testing::TempDir dir;
  ReportOptions o;
  o.keep_pages_dir = dir / "pages";
  std::vector<std::string> files;
  {
    testing::FilledRun f(o);
    Report& r = *f.run->report;
    set_logos(r, dir, logos);
    PreviewQueue q;
    r.DeliverTo(&q);
    for (int i = 0; i < 50; ++i) {
      f.run->LOC.TOTAL += 1;
      r.PrintDetail();
    }
    r.EndPage();
    for (const auto& e : q) files.push_back(o.keep_pages_dir + "/" + std::string(e.trimmed()).substr(e.trimmed().rfind('/') + 1));
    r.Close();
  }
  std::vector<std::string> run;
  for (int i = 0; i < pages; ++i) run.push_back(files[static_cast<size_t>(i) % files.size()]);
  for (auto _ : state) {
    const Status st = render_pages(run, dir / "out.pdf", RenderFormat::Pdf);
    if (!st.ok()) state.SkipWithError(st.message().c_str());
  }
  state.SetItemsProcessed(state.iterations() * pages);
  state.SetLabel(logos ? "with both logos" : "without logos");
}
BENCHMARK(BM_WmfFilesToOnePdf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ech35

BENCHMARK_MAIN();
