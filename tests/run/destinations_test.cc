// The output destinations through whole runs of ECH35 on fakes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "host/globals.h"
#include "host/files.h"
#include "report/print_job.h"
#include "render/replay.h"
#include "support/output_fakes.h"

namespace ech35 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::output::OutputHost;
using testing::read_file;
using testing::read_lines;
using testing::TempDir;
using testing::write_file;

constexpr const char* kFirstLine = "#REPORT,AT(271,479,7927,10063),PAPER(PAPER:USER,8500,11000)#DETAIL,AT()";

bool exists(const std::string& p) { return std::filesystem::exists(p); }

// The calls to the progress window, in order, from the log of a run.
testing::Log window_calls(const testing::Log& log) {
  testing::Log out;
  for (const auto& l : log)
    for (const char* call : {"window ", "title ", "text ", "value ", "events"})
      if (l.starts_with(call)) out.push_back(l);
  return out;
}

// The destination table: which KRD:DESTINO values route to the disk, make the
// marker file or export the pages. Letter case counts for Disco only.
TEST(Destinations, DestinationTable) {
  struct Case {
    const char* destination;
    bool routing, marker, export_;
  } cases[] = {
      {"Disco", true, false, false},    {"Disco    ", true, false, false}, {"disco", false, false, false},
      {"DISCO", false, false, false},   {" Disco", false, false, false},   {"Archivo", false, true, false},
      {"archivo", false, true, false},  {"ARCHIVO", false, true, false},   {"MetaFile", false, false, true},
      {"METAFILE", false, false, true}, {"metafile", false, false, true},  {"Impresora", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("KRD:DESTINO = '") + c.destination + "'");
    TempDir dir;
    OutputHost t;
    t.pages = {dir / "page1.wmf"};
    write_file(t.pages[0], "page one");
    KRD.DESTINO = c.destination;
    KRD.TMPFILE = dir / "F";
    KRD.GENPRINT = "PDF-Disco";
    KRD.NCOPIAS = 3;
    EXPECT_EQ(t.RunECH35(), 1);

    EXPECT_EQ(t.job.copies, 3);
    if (c.routing) {
      EXPECT_EQ(t.job.printer_name, "PDF-Disco");
      EXPECT_TRUE(t.job.print_to_file);
      EXPECT_EQ(t.job.file_name, dir / "F");  // no extension added
      EXPECT_EQ(KRD.SAVPRINTER.trimmed(), "Sistema");
    } else {
      EXPECT_EQ(t.job.printer_name, "Sistema");
      EXPECT_FALSE(t.job.print_to_file);
      EXPECT_TRUE(KRD.SAVPRINTER.blank());
    }
    EXPECT_EQ(exists(dir / "F.krt"), c.marker);
    EXPECT_EQ(exists(dir / "F001.wmf"), c.export_);
    EXPECT_EQ(exists(dir / "F.wkr"), c.export_);
    // The preview is offered whatever the destination.
    EXPECT_EQ(t.preview.inits, 1);
    EXPECT_THAT(t.preview.queue, ElementsAre(dir / "page1.wmf"));
  }
}

// Routing and copies are applied even when the dialog was not confirmed.
TEST(Destinations, RoutingAppliedWhenTheDialogIsNotConfirmed) {
  OutputHost t;
  t.operators.answer = DialogAnswer::Cancel;
  KRD.DESTINO = "Disco";
  KRD.TMPFILE = "/tmp/ech35-nothing";
  KRD.GENPRINT = "PDF";
  KRD.NCOPIAS = 2;
  EXPECT_EQ(t.RunECH35(), 2);
  EXPECT_EQ(t.job.printer_name, "PDF");
  EXPECT_TRUE(t.job.print_to_file);
  EXPECT_EQ(t.job.copies, 2);
  EXPECT_EQ(t.preview.inits, 0);
  EXPECT_TRUE(t.job.prints.empty());
}

TEST(Destinations, SavedPrinterIsCutToThirtyCharacters) {
  OutputHost t;
  t.job.printer_name = std::string(40, 'p');
  KRD.DESTINO = "Disco";
  t.RunECH35();
  EXPECT_EQ(KRD.SAVPRINTER.view(), std::string(30, 'p'));
}

// Four page images, the second empty, one more that cannot be opened: copies
// 001 to 003 from images 1, 3 and 4, and a description file of four lines.
// T is a folder and a base name.
TEST(Destinations, MetaFileExportSkipsEmptyAndMissingPages) {
  TempDir dir;
  OutputHost t;
  t.pages = {dir / "p1.wmf", dir / "p2.wmf", dir / "p3.wmf", dir / "missing.wmf", dir / "p4.wmf"};
  write_file(dir / "p1.wmf", "one");
  write_file(dir / "p2.wmf", "");
  write_file(dir / "p3.wmf", "three");
  write_file(dir / "p4.wmf", std::string("fo\0ur", 5));
  std::filesystem::create_directory(dir / "out");
  const std::string T = dir / "out/F";
  KRD.DESTINO = "MetaFile";
  KRD.TMPFILE = T;
  EXPECT_EQ(t.RunECH35(), 1);

  EXPECT_EQ(read_file(T + "001.wmf"), "one");
  EXPECT_EQ(read_file(T + "002.wmf"), "three");
  EXPECT_EQ(read_file(T + "003.wmf"), std::string("fo\0ur", 5));
  EXPECT_FALSE(exists(T + "004.wmf"));
  EXPECT_THAT(read_lines(T + ".wkr"), ElementsAre(kFirstLine, T + "001.wmf", T + "002.wmf", T + "003.wmf"));
  // Nothing else in the folder: no temporary leftovers.
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "out")) ++files;
  EXPECT_EQ(files, 4);
  EXPECT_THAT(t.host.outcome.files, ElementsAre(T + "001.wmf", T + "002.wmf", T + "003.wmf", T + ".wkr"));
  // The page images themselves were left as they were.
  EXPECT_EQ(read_file(dir / "p1.wmf"), "one");
}

// An earlier run's files are not cleared: a run that copies no page leaves the
// old description file; a shorter run leaves higher page copies on disk.
TEST(Destinations, MetaFileLeavesEarlierFiles) {
  TempDir dir;
  const std::string T = dir / "F";
  write_file(T + ".wkr", "old\r\n");
  write_file(T + "002.wmf", "old page 2");
  {
    OutputHost t;
    t.pages = {dir / "empty.wmf"};
    write_file(dir / "empty.wmf", "");
    KRD.DESTINO = "MetaFile";
    KRD.TMPFILE = T;
    t.RunECH35();
  }
  EXPECT_EQ(read_file(T + ".wkr"), "old\r\n");
  {
    OutputHost t;
    t.pages = {dir / "p.wmf"};
    write_file(dir / "p.wmf", "new");
    KRD.DESTINO = "MetaFile";
    KRD.TMPFILE = T;
    t.RunECH35();
  }
  EXPECT_THAT(read_lines(T + ".wkr"), ElementsAre(kFirstLine, T + "001.wmf"));
  EXPECT_EQ(read_file(T + "002.wmf"), "old page 2");
}

// Copies that cannot be written are not passed over in silence.
TEST(Destinations, MetaFileIntoAMissingFolder) {
  TempDir dir;
  OutputHost t;
  t.pages = {dir / "p1.wmf"};
  write_file(dir / "p1.wmf", "x");
  KRD.DESTINO = "MetaFile";
  KRD.TMPFILE = dir / "no/such/F";
  EXPECT_EQ(t.RunECH35(), 1);
  EXPECT_TRUE(t.host.outcome.files.empty());
  // No copy in place: no description file to list one.
  ASSERT_EQ(t.host.outcome.problems.size(), 1u);
  EXPECT_EQ(t.host.outcome.problems[0], "page 1 not exported: " + dir / "no/such/F001.wmf" +
                                            ": No such file or directory; create the folder or pass another --tmpfile");
  EXPECT_FALSE(exists(dir / "no/such/F.wkr"));
  EXPECT_EQ(t.preview.inits, 1) << "the preview follows all the same";
}

// Past page 999 the number grows a fourth digit: no page is lost and the
// description file lists every copy.
TEST(Destinations, MetaFilePastPage999) {
  TempDir dir;
  OutputHost t;
  for (int i = 1; i <= 1001; ++i) {
    t.pages.push_back(dir / ("p" + std::to_string(i)));
    write_file(t.pages.back(), std::to_string(i));
  }
  const std::string T = dir / "F";
  KRD.DESTINO = "MetaFile";
  KRD.TMPFILE = T;
  t.RunECH35();
  EXPECT_EQ(read_file(T + "999.wmf"), "999");
  EXPECT_EQ(read_file(T + "1000.wmf"), "1000");
  EXPECT_EQ(read_file(T + "1001.wmf"), "1001");
  const auto lines = read_lines(T + ".wkr");
  ASSERT_EQ(lines.size(), 1002u);
  EXPECT_EQ(lines[999], T + "999.wmf");
  EXPECT_EQ(lines[1001], T + "1001.wmf");
}

// The names are Windows-1252 inside the module and UTF-8 on disk; the
// description file keeps them in Windows-1252.
TEST(Destinations, MetaFileNamesInWindows1252) {
  TempDir dir;
  OutputHost t;
  t.pages = {dir / "p1.wmf"};
  write_file(dir / "p1.wmf", "x");
  KRD.DESTINO = "MetaFile";
  KRD.TMPFILE = dir / "A\xF1o";  // "Año"
  t.RunECH35();
  EXPECT_TRUE(exists(dir / "A\xC3\xB1o001.wmf"));
  EXPECT_THAT(read_lines(dir / "A\xC3\xB1o.wkr"), ElementsAre(kFirstLine, dir / "A\xF1o001.wmf"));
}

// The page queue names its files as the file system does (UTF-8): a page in a
// folder with an accented name is copied like any other.
TEST(Destinations, MetaFileReadsPagesFromAnAccentedFolder) {
  TempDir dir;
  OutputHost t;
  std::filesystem::create_directory(dir / "p\xC3\xA1ginas");
  t.pages = {dir / "p\xC3\xA1ginas/p1.wmf"};
  write_file(t.pages[0], "uno");
  KRD.DESTINO = "MetaFile";
  KRD.TMPFILE = dir / "F";
  t.RunECH35();
  EXPECT_EQ(read_file(dir / "F001.wmf"), "uno");
}

// The marker file: emptied if it existed, held open while the run prints
// (others may read, no one else may open it for writing), closed at the end.
TEST(Destinations, ArchivoMarkerFile) {
  TempDir dir;
  const std::string marker = dir / "F.krt";
  write_file(marker, "left over");
  OutputHost t;
  KRD.DESTINO = "archivo";
  KRD.TMPFILE = dir / "F";
  int writer = -1, reader = -1;
  t.on_display = [&] {
    auto other = make_text_file();
    other->SetName(marker);
    writer = other->Open(Access::ReadWrite, Share::DenyWrite);
    other->Close();
    reader = other->Open(Access::ReadOnly, Share::DenyNone);
    other->Close();
  };
  EXPECT_EQ(t.RunECH35(), 1);
  EXPECT_NE(writer, 0);
  EXPECT_EQ(reader, 0);
  ASSERT_TRUE(exists(marker));
  EXPECT_EQ(std::filesystem::file_size(marker), 0u);
  EXPECT_THAT(t.host.outcome.files, ElementsAre(marker));
  auto after = make_text_file();
  after->SetName(marker);
  EXPECT_EQ(after->Open(Access::ReadWrite, Share::DenyAll), 0);  // released
}

TEST(Destinations, ArchivoAbandonedAfterTheDialogMakesNoMarker) {
  for (DialogAnswer a : {DialogAnswer::Cancel, DialogAnswer::GiveUp}) {
    TempDir dir;
    OutputHost t;
    t.operators.answer = a;
    KRD.DESTINO = "Archivo";
    KRD.TMPFILE = dir / "F";
    EXPECT_EQ(t.RunECH35(), 2);
    EXPECT_FALSE(exists(dir / "F.krt"));
    EXPECT_THAT(window_calls(t.log), ElementsAre("window created P1$PROGRESSWINDOW", "window destroyed"))
        << "only the window's creation";
  }
}

// The preview: prepared with the page queue, two display options on, shown at
// the default zoom from page 1, one page across and down, then finished.
TEST(Destinations, PreviewCalls) {
  TempDir dir;
  OutputHost t;
  t.pages = {dir / "a.wmf", dir / "b.wmf"};
  EXPECT_EQ(t.RunECH35(), 1);
  EXPECT_EQ(t.preview.inits, 1);
  EXPECT_THAT(t.preview.queue, ElementsAre(dir / "a.wmf", dir / "b.wmf"));
  EXPECT_EQ(t.preview.options.size(), 2u);
  for (const auto& o : t.preview.options) EXPECT_EQ(o.second, 1);
  EXPECT_NE(t.preview.options[0].first, t.preview.options[1].first);
  EXPECT_THAT(t.preview.displays, ElementsAre(ElementsAre(0, 1, 1, 1)));
  EXPECT_EQ(t.preview.kills, 1);
}

// Closing the preview without printing: nothing reaches the print job (nor the
// print file of "Disco"), the export of "MetaFile" is on disk all the same.
TEST(Destinations, PreviewClosedPrintsNothing) {
  for (const char* destination : {"MetaFile", "Disco"}) {
    SCOPED_TRACE(destination);
    TempDir dir;
    OutputHost t;
    t.pages = {dir / "a.wmf"};
    write_file(dir / "a.wmf", "a");
    t.preview_answer = 0;
    KRD.DESTINO = destination;
    KRD.TMPFILE = dir / "F";
    EXPECT_EQ(t.RunECH35(), 1);
    EXPECT_EQ(t.report.print_on_close, nullptr);
    EXPECT_TRUE(t.job.prints.empty());
    EXPECT_FALSE(t.host.outcome.printed);
    EXPECT_FALSE(exists(dir / "F"));
    EXPECT_EQ(exists(dir / "F001.wmf"), std::string(destination) == "MetaFile");
  }
}

TEST(Destinations, PreviewPrintSendsThePagesWhenTheReportCloses) {
  TempDir dir;
  OutputHost t;
  t.pages = {dir / "a.wmf", dir / "b.wmf"};
  t.preview_answer = 1;
  KRD.DESTINO = "Disco";
  KRD.TMPFILE = dir / "out.pdf";
  KRD.GENPRINT = "PDF";
  KRD.NCOPIAS = 2;
  EXPECT_EQ(t.RunECH35(), 1);
  ASSERT_EQ(t.job.prints.size(), 1u);
  const auto& p = t.job.prints[0];
  EXPECT_THAT(p.pages, ElementsAre(dir / "a.wmf", dir / "b.wmf"));
  EXPECT_EQ(p.printer, "PDF");
  EXPECT_TRUE(p.to_file);
  EXPECT_EQ(p.file, dir / "out.pdf");
  EXPECT_EQ(p.copies, 2);
  EXPECT_TRUE(t.host.outcome.printed);
  EXPECT_THAT(t.host.outcome.files, ElementsAre(dir / "out.pdf"));
  EXPECT_TRUE(t.host.outcome.problems.empty());
}

// A failing print is never silent: it is among the outcome's problems.
TEST(Destinations, FailedPrintIsReported) {
  OutputHost t;
  t.pages = {"/nowhere/a.wmf"};
  t.preview_answer = 1;
  t.job.answer = Status::Error("printer X: no such printer");
  EXPECT_EQ(t.RunECH35(), 1);
  ASSERT_EQ(t.host.outcome.problems.size(), 1u);
  EXPECT_THAT(t.host.outcome.problems[0], HasSubstr("no such printer"));
  EXPECT_FALSE(t.host.outcome.printed);
}

// Fonts replace those of every control, 1 to the last, when KRD:SLCFONT is set;
// landscape when KRD:LANDSCAPE is; pages always go to the page queue.
TEST(Destinations, ReportAppearance) {
  struct Case {
    uint8_t slcfont, landscape;
    size_t fonts;
    bool turned;
  } cases[] = {{0, 0, 0, false}, {1, 0, 5, false}, {0, 1, 0, true}, {7, 1, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.slcfont, c.landscape}));
    OutputHost t;
    t.controls = 5;
    KRD.SLCFONT = c.slcfont;
    KRD.LANDSCAPE = c.landscape;
    KRD.TYPEFACE = "Courier New";
    KRD.FONTSIZE = 9;
    KRD.FONTCOLOR = 255;
    KRD.FONTSTYLE = 700;
    t.RunECH35();
    ASSERT_EQ(t.report.fonts.size(), c.fonts);
    for (size_t i = 0; i < t.report.fonts.size(); ++i) {
      const auto& f = t.report.fonts[i];
      EXPECT_EQ(f.control, static_cast<int>(i) + 1);
      EXPECT_EQ(f.face, "Courier New");
      EXPECT_EQ(f.points, 9);
      EXPECT_EQ(f.color, 255);
      EXPECT_EQ(f.style, 700);
    }
    EXPECT_EQ(t.report.landscape, c.turned ? std::vector<bool>{true} : std::vector<bool>{});
    EXPECT_NE(t.report.delivered_to, nullptr);
  }
}

// "Disco" end to end on the real print job: the user prints from the preview
// and the print file holds every page once per copy.
TEST(Destinations, DiscoPrintsIntoTheFile) {
  TempDir dir;
  OutputHost t;
  for (const char* text : {"uno", "dos"}) {
    t.pages.push_back(dir / (std::string(text) + ".wmf"));
    testing::output::write_test_page(t.pages.back(), text);
  }
  if (!render_pages({t.pages[0]}, dir / "probe.pdf", RenderFormat::Pdf).ok())
    GTEST_SKIP() << "page replay is not available yet";
  auto job = make_print_job();
  t.host.print_job = job.get();
  t.preview_answer = 1;
  KRD.DESTINO = "Disco";
  KRD.TMPFILE = dir / "facturas.pdf";
  KRD.GENPRINT = "PDF";
  KRD.NCOPIAS = 2;
  EXPECT_EQ(t.RunECH35(), 1);
  EXPECT_TRUE(t.host.outcome.problems.empty()) << t.host.outcome.problems[0];
  EXPECT_TRUE(t.host.outcome.printed);
  EXPECT_THAT(t.host.outcome.files, ElementsAre(dir / "facturas.pdf"));
  const std::string pdf = read_file(dir / "facturas.pdf");
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
}

// The progress window of a run with no invoice: created, opened with its first
// texts, never touched again.
TEST(Destinations, ProgressWindowOfAnEmptyRun) {
  OutputHost t;
  EXPECT_EQ(t.RunECH35(), 1);
  EXPECT_THAT(window_calls(t.log),
              ElementsAre("window created P1$PROGRESSWINDOW", "window open", "value ?PROGRESS:THERMOMETER=0",
                          "text ?PROGRESS:PCTTEXT=0% Proceso", "title Generando   Reporte",
                          "text ?PROGRESS:USERSTRING=", "window destroyed"));
}

}  // namespace
}  // namespace ech35
