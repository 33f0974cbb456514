// A filled invoice page as the engine writes it: one WMF file in a queue, the
// display list it was written from, and the logos it shows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "form/filled_run.h"
#include "platform/page_helpers.h"
#include "platform/report_engine.h"

namespace ech35::testing {

class WrittenPage : public ::testing::Test {
 protected:
  // Writes the page with a PNG logo and, when asked, a BMP second logo.
  void Write(bool second_logo) {
    write_png(dir / "logo.png", 240, 96, 0xC81E1E);
    if (second_logo) write_bmp(dir / "logo1.bmp", 60, 80, 0x1E1EC8);
    ReportEngine& e = *dynamic_cast<ReportEngine*>(f.run->report.get());
    e.DeliverTo(&q);
    e.SetImage("?LOGO", dir / "logo.png");
    if (second_logo) e.SetImage("?LOGO1", dir / "logo1.bmp");
    e.PrintDetail();
    e.EndPage();
    page = e.LastPage();
    file = std::string(q[0].trimmed());
  }
  TempDir dir;
  FilledRun f;
  PreviewQueue q;
  Page page;
  std::string file;
};

}  // namespace ech35::testing
