// Pages per second of the two writers of finished pages, from pages in
// memory (invoice pages as the engine lays them out, read back from their
// WMF files): the PDF writer, whose content streams are made and compressed
// on the caller's thread (Arg 0) or on threads of their own (Arg -1, as a
// run does), and the WMF writer. The CPU column is the calling thread's
// time: in a run that thread is the print file's (or the page images') own.
//
//   ./build/page_writers_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "render/page_output.h"
#include "report/report_engine.h"
#include "render/wmf.h"
#include "tests/form/filled_run.h"
#include "tests/render/page_helpers.h"

namespace ech35 {
namespace {

// 50 invoice pages of different values, with both logos.
const std::vector<Page>& invoice_pages() {
  static const std::vector<Page> pages = [] {
    testing::TempDir dir;
    ReportOptions o;
    o.keep_pages_dir = dir / "pages";
    std::vector<std::string> files;
    {
      testing::FilledRun f(o);
      Report& r = *f.run->report;
      testing::write_png(dir / "logo.png", 240, 96, 0xC81E1E);
      testing::write_png(dir / "logo1.png", 96, 108, 0x1E1EC8);
      r.SetImage("?LOGO", dir / "logo.png");
      r.SetImage("?LOGO1", dir / "logo1.png");
      PreviewQueue q;
      r.DeliverTo(&q);
      for (int i = 0; i < 50; ++i) {
        f.run->LOC.TOTAL += 1;
        r.PrintDetail();
      }
      r.EndPage();
      for (const auto& e : q) {
        const std::string path(e.trimmed());
        files.push_back(o.keep_pages_dir + "/" + path.substr(path.rfind('/') + 1));
      }
      r.Close();
    }
    std::vector<Page> out;
    WmfReader reader;
    for (const auto& file : files) {
      Page p;
      if (reader.ReadFile(file, &p)) out.push_back(std::move(p));
    }
    return out;
  }();
  return pages;
}

void BM_PagesToPdf(benchmark::State& state) {
  const std::vector<Page>& pages = invoice_pages();
  if (pages.empty()) {
    state.SkipWithError("no pages");
    return;
  }
  constexpr int kPages = 2000;
  std::vector<std::shared_ptr<const Page>> shared;
  for (const Page& p : pages) shared.push_back(std::make_shared<const Page>(p));
  testing::TempDir dir;
  for (auto _ : state) {
    auto out = make_pdf_writer(dir / "out.pdf", default_file_system(), static_cast<int>(state.range(0)));
    for (int i = 0; i < kPages; ++i) {
      const auto& page = shared[static_cast<size_t>(i) % shared.size()];
      // A failed page sticks in the writer; Finish() below tells.
      if (state.range(0) == 0) (void)out->AddPage(*page);
      else (void)out->AddSharedPage(page);
    }
    const Status st = out->Finish();
    if (!st.ok()) state.SkipWithError(st.message().c_str());
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  state.SetLabel(state.range(0) == 0 ? "on the caller's thread" : "on threads of their own");
}
BENCHMARK(BM_PagesToPdf)->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond);

void BM_PageToWmf(benchmark::State& state) {
  const std::vector<Page>& pages = invoice_pages();
  if (pages.empty()) {
    state.SkipWithError("no pages");
    return;
  }
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(write_wmf(pages[i++ % pages.size()]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageToWmf);

}  // namespace
}  // namespace ech35

BENCHMARK_MAIN();
