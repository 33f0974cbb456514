// A filled invoice page as the engine writes it: one WMF file in a queue, the
// display list it was written from, and the logos it shows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "form/filled_run.h"
#include "render/page_helpers.h"
#include "platform/page_store.h"
#include "report/report_engine.h"

namespace ech35::testing {

class WrittenPage : public ::testing::Test {
 protected:
  // Writes the page with a PNG logo and, when asked, a BMP second logo.
  void Write(bool second_logo) {
    write_png(dir / "logo.png", 240, 96, 0xC81E1E);
    if (second_logo) write_bmp(dir / "logo1.bmp", 60, 80, 0x1E1EC8);
    WriteWith(dir / "logo.png", second_logo ? dir / "logo1.bmp" : "");
  }
  // Writes the page with the given logo files (none when empty).
  void WriteWith(const std::string& logo, const std::string& logo1) {
    ReportEngine& e = *dynamic_cast<ReportEngine*>(f.run->report.get());
    e.DeliverTo(&q);
    if (!logo.empty()) e.SetImage("?LOGO", logo);
    if (!logo1.empty()) e.SetImage("?LOGO1", logo1);
    e.PrintDetail();
    e.EndPage();
    page = e.LastPage();
    // A file of its own, for the tools and programs that read pages.
    std::string bytes;
    ASSERT_TRUE(read_page_image(std::string(q[0].trimmed()), &bytes).ok());
    file = dir / "page.wmf";
    write_file(file, bytes);
  }
  TempDir dir;
  FilledRun f;
  PreviewQueue q;
  Page page;
  std::string file;
};

}  // namespace ech35::testing
