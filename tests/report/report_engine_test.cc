// The report engine on a small definition of its own: layout of each kind of
// control, display formats, page files and their delivery, printing at the
// close, fonts for every control, landscape and pictures.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "page/fonts.h"
#include "render/page_helpers.h"
#include "render/replay.h"
#include "platform/page_store.h"
#include "support/fault_fs.h"
#include "report/print_job.h"
#include "report/report_engine.h"
#include "render/wmf.h"
#include "base/dates.h"
#include "base/decimal.h"

namespace ech35 {
namespace {

using testing::ops_of;
using testing::TempDir;
using testing::text_run;

constexpr int kOx = 104 + 10, kOy = 73 + 10;  // the detail band on the paper

struct Vars {
  std::string code = "ABCDEFGH";
  double amount = 0;
  int32_t day = 0;
  std::string message;
};

ControlDef field(const std::string& name, int x, int y, int w, Align a, std::function<BoundValue()> bind,
                 DisplayFormat f = DisplayFormat::Text, int length = 10) {
  ControlDef c;
  c.name = name;
  c.kind = ControlKind::Field;
  c.x = x;
  c.y = y;
  c.w = w;
  c.align = a;
  c.format = f;
  c.length = length;
  c.bind = std::move(bind);
  return c;
}

ReportDefinition small_form(Vars& v) {
  ReportDefinition d;
  d.name = "TEST";
  d.body_x = 104;
  d.body_y = 73;
  d.default_font = {"Arial", 8, 400, 0};
  BandDef header;
  header.kind = BandKind::PageHeader;
  d.bands.push_back(header);
  BandDef detail;
  detail.kind = BandKind::Detail;
  detail.x = 10;
  detail.y = 10;
  auto code = [&v] { return BoundValue(v.code); };
  detail.controls.push_back(field("?LEFT", 100, 100, 1000, Align::Left, code));
  detail.controls.push_back(field("?RIGHT", 100, 300, 1000, Align::Right, code));
  detail.controls.push_back(field("?CENTRE", 100, 500, 1000, Align::Centre, code));
  detail.controls.push_back(field("?CUT", 100, 700, kNatural, Align::Right, code, DisplayFormat::Text, 4));
  detail.controls.push_back(field("?AMOUNT", 100, 900, kNatural, Align::Right, [&v] { return BoundValue(v.amount); },
                                  DisplayFormat::Amount));
  detail.controls.push_back(field("?DATE", 100, 1100, kNatural, Align::Left,
                                  [&v] { return BoundValue(DateValue{v.day}); }, DisplayFormat::Date));
  ControlDef area;
  area.name = "?MESSAGE";
  area.kind = ControlKind::TextArea;
  area.x = 100;
  area.y = 1300;
  area.w = 2000;
  area.h = 292;
  area.opaque = true;
  area.bind = [&v] { return BoundValue(v.message); };
  detail.controls.push_back(area);
  ControlDef title;
  title.kind = ControlKind::Text;
  title.x = 3000;
  title.y = 100;
  title.text = "FACTURA";
  title.has_font = true;
  title.font = {"Arial", 16, 700, 0};
  detail.controls.push_back(title);
  ControlDef box;
  box.kind = ControlKind::Box;
  box.x = 50;
  box.y = 60;
  box.w = 2500;
  box.h = 2000;
  detail.controls.push_back(box);
  ControlDef line;
  line.kind = ControlKind::Line;
  line.x = 50;
  line.y = 2200;
  line.w = 2000;
  line.h = 0;
  detail.controls.push_back(line);
  ControlDef group;
  group.kind = ControlKind::Group;
  group.x = 3000;
  group.y = 500;
  group.w = 1300;
  group.h = 400;
  group.text = "Fecha Factura ";
  group.has_font = true;
  group.font = {"Arial", 8, 700, 0};
  detail.controls.push_back(group);
  ControlDef logo;
  logo.name = "?LOGO";
  logo.kind = ControlKind::Image;
  logo.x = 3000;
  logo.y = 1000;
  logo.w = 2000;
  logo.h = 800;
  detail.controls.push_back(logo);
  d.bands.push_back(detail);
  return d;
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    old_tmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
  }
  void TearDown() override {
    if (old_tmp_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", old_tmp_.c_str(), 1);
  }
  ReportEngine make(ReportOptions o = {}) { return ReportEngine(small_form(v), std::move(o)); }
  // The folders the engine made under TMPDIR.
  std::vector<std::string> page_folders() { return testing::files_in(tmp.path()); }

  TempDir tmp;
  TempDir keep;  // made before TMPDIR is set, so outside tmp
  Vars v;
  std::string old_tmp_;
  const FontFace& arial = font_face("Arial", 400);
};

TEST_F(Engine, FieldsAlignLeftRightWithTheInsetAndCentre) {
  ReportEngine r = make();
  r.PrintDetail();
  const Page& p = r.LastPage();
  struct Case {
    std::string name;
    int y;
    TextAnchor anchor;
    int x;
  };
  const int natural4 = static_cast<int>(std::lround(arial.avg_width * 111 * 4));
  const Case cases[] = {
      {"?LEFT", 100, TextAnchor::Left, kOx + 100},
      {"?RIGHT", 300, TextAnchor::Right, kOx + 100 + 1000 - kAlignInset},
      {"?CENTRE", 500, TextAnchor::Centre, kOx + 100 + 500},
      // Natural width: the format's four characters at the font's average width.
      {"?CUT", 700, TextAnchor::Right, kOx + 100 + natural4 - kAlignInset},
  };
  for (const auto& c : cases) {
    const TextRun* t = nullptr;
    for (const auto* run : ops_of<TextRun>(p))
      if (run->baseline == kOy + c.y + arial.ascent_of(111) && run->font.weight == 400) t = run;
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(t->anchor, c.anchor) << c.name;
    EXPECT_EQ(t->x, c.x) << c.name;
    EXPECT_EQ(t->font, (PageFont{"Arial", 111, 400, 0})) << c.name;
  }
  EXPECT_NE(text_run(p, "ABCD"), nullptr);  // text(4) cuts
  // A fixed text of natural size, in its own font.
  const TextRun* title = text_run(p, "FACTURA");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->font, (PageFont{"Arial", 222, 700, 0}));
  EXPECT_EQ(title->x, kOx + 3000);
  EXPECT_FALSE(title->clipped);
}

TEST_F(Engine, DisplayFormats) {
  struct Case {
    double amount;
    int32_t day;
    std::string amount_shown, date_shown;
  };
  const Case cases[] = {
      {0, 0, "", ""},
      {1234.5, 80000, "1,234.50", ""},
      {-1234567.891, 0, "-1,234,567.89", ""},
      {0.001, 0, "", ""},
      {-0.004, 0, "", ""},  // rounds to zero: no "-0.00"
      // The cents as the words round them: on the decimal value, halves away
      // from zero.
      {2.675, 0, "2.68", ""},
      {55.125, 0, "55.13", ""},
      {-100.125, 0, "-100.13", ""},
      {0.995, 0, "1.00", ""},
      // The widest that fits the 18 positions, and the first that does not;
      // numbers of any size and no number at all fill the picture.
      {999999999999.99, 0, "999,999,999,999.99", ""},
      {-99999999999.99, 0, "-99,999,999,999.99", ""},
      {-999999999999.99, 0, "##################", ""},
      {1e12, 0, "##################", ""},
      {1e308, 0, "##################", ""},
      {-1e308, 0, "##################", ""},
      {std::numeric_limits<double>::infinity(), 0, "##################", ""},
      {-std::numeric_limits<double>::infinity(), 0, "##################", ""},
      {std::numeric_limits<double>::quiet_NaN(), 0, "##################", ""},
  };
  for (const auto& c : cases) {
    v.amount = c.amount;
    v.day = c.day;
    ReportEngine r = make();
    r.PrintDetail();
    const auto& fields = r.Pages().back().fields;
    std::string amount = "?";
    for (const auto& [name, shown] : fields)
      if (name == "?AMOUNT") amount = shown;
    EXPECT_EQ(amount, c.amount_shown) << c.amount;
    if (c.amount_shown.empty()) {
      // Nothing at all is drawn for a zero amount.
      for (const auto* t : ops_of<TextRun>(r.LastPage()))
        EXPECT_NE(t->baseline, kOy + 900 + arial.ascent_of(111)) << c.amount;
    } else {
      EXPECT_NE(text_run(r.LastPage(), c.amount_shown), nullptr);
    }
  }
}

// Fills the stack below the caller with digits.
[[gnu::noinline]] void dirty_stack() {
  volatile char junk[8192];
  for (size_t i = 0; i < sizeof junk; ++i) junk[i] = '7';
}

// The amount format shows the cents decimal_round gives, written out as
// decimal_plain writes them: checked over the halves, the binary sums just
// under them, every magnitude up to the widest that fits, and both signs.
TEST(AmountFormat, ShowsTheCentsDecimalRoundGives) {
  auto expected = [](double v) -> std::string {
    if (!std::isfinite(v)) return std::string(18, '#');
    const double cents = decimal_round(v, 2);
    if (cents == 0) return "";
    std::string plain = decimal_plain(std::fabs(cents));
    const auto point = plain.find('.');
    const std::string whole = plain.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : plain.substr(point + 1);
    fraction.resize(2, '0');
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
      if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
      grouped += whole[i];
    }
    std::string out = (cents < 0 ? "-" : "") + grouped + "." + fraction;
    return out.size() > 18 ? std::string(18, '#') : out;
  };
  std::vector<double> values = {0.005, 0.0049999999, 0.015, 1.005, 2.675, 1.115, 4844.999999999999, 1e-300,
                                5e-324, 0.1 + 0.2, 999999999999.994, 999999999999.995, 99999999999.995,
                                123456789.125, 1e11, 1e12 - 0.01, 9007199254740993.0};
  for (double m = 1e-4; m < 1e13; m *= 10)
    for (double f : {1.0, 1.5, 2.345, 4.995, 5.005, 6.125, 9.999, 9.995})
      for (double e : {0.0, 1e-9, -1e-9}) values.push_back(m * f * (1 + e));
  for (int i = 0; i < 2000; ++i) values.push_back(i * 0.005 + (i % 3) * 1e-12);
  ControlDef c;
  c.format = DisplayFormat::Amount;
  for (double v : values)
    for (double s : {v, -v}) {
      // Digits left on the stack by what ran before are no part of the
      // amount (a number written out is read only as far as it goes).
      dirty_stack();
      const std::string shown = format_value(c, BoundValue(s));
      EXPECT_EQ(shown, expected(s)) << std::setprecision(17) << s;
    }
}

// The date format: DD.MM.YYYY of the day number, nothing for 0 and before,
// the year in full however large.
TEST(DateFormat, IsDayMonthYearOfTheDayNumber) {
  ControlDef c;
  c.format = DisplayFormat::Date;
  for (int32_t day : {-5, 0, 1, 2, 59, 60, 61, 365, 36525, 80000, 2958465, 3652059, 10000000,
                      std::numeric_limits<int32_t>::max()}) {
    std::string want;
    if (day > 0) {
      int y, m, d;
      ymd_from_date(day, &y, &m, &d);
      char buf[48];
      std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
      want = buf;
    }
    EXPECT_EQ(format_value(c, BoundValue(DateValue{day})), want) << day;
  }
}

TEST_F(Engine, TextAreasWrapInsideTheirRectangleAndClipWhatDoesNotFit) {
  v.message = "Base para retenci\xF3n en la fuente 1548501. Esta factura de venta se asimila en todos sus efectos a "
              "una letra de cambio seg\xFAn el art\xED" "culo 774 del C\xF3" "digo de Comercio, y esta frase ya no cabe.";
  ReportEngine r = make();
  r.PrintDetail();
  const Page& p = r.LastPage();
  const PageRect area{kOx + 100, kOy + 1300, 2000, 292};
  const int lh = arial.line_height(111);
  std::vector<const TextRun*> lines;
  bool clipped = false;
  for (size_t i = 0; i < p.ops.size(); ++i) {
    if (const auto* c = std::get_if<ClipBegin>(&p.ops[i]); c && c->r == area) {
      clipped = true;
      for (size_t j = i + 1; j < p.ops.size() && !std::holds_alternative<ClipEnd>(p.ops[j]); ++j)
        if (const auto* t = std::get_if<TextRun>(&p.ops[j]); t && !t->text.empty()) lines.push_back(t);
    }
  }
  EXPECT_TRUE(clipped);
  ASSERT_EQ(static_cast<int>(lines.size()), 292 / lh);  // only whole lines
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(arial.width(lines[i]->text, 111), 2000) << lines[i]->text;
    EXPECT_EQ(lines[i]->baseline, area.y + static_cast<int>(i) * lh + arial.ascent_of(111));
    EXPECT_EQ(lines[i]->x, area.x);
  }
  EXPECT_EQ(lines[0]->text.rfind("Base para retenci\xF3n", 0), 0u);
  // The area is filled white before its text.
  const auto fills = ops_of<TextRun>(p);
  bool filled = false;
  for (const auto* t : fills) filled |= t->opaque && t->box == area;
  EXPECT_TRUE(filled);
}

// A text area whose text comes again on the next page is not wrapped again:
// every page is the page a fresh engine lays out from the same values, as
// the text changes, comes back, and the font changes.
TEST_F(Engine, ATextAreaLaidOutAgainIsThePageAFreshEngineLaysOut) {
  const std::string a = "Esta factura de venta se asimila en todos sus efectos a una letra de cambio.";
  const std::string b = "Otra   frase\r\ncon un salto de l\xEDnea y una palabra larguiiiiiiiiiiiiiiiiiiiiisima";
  struct Step {
    std::string message;
    int points;  // the font of every control from here on (0: as it is)
  };
  const Step steps[] = {{a, 0}, {a, 0}, {b, 0}, {a, 0}, {"", 0}, {a, 0}, {a, 12}, {b, 12}, {b, 6}};
  ReportEngine r = make();
  int points = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.message + " " + std::to_string(step.points));
    v.message = step.message;
    if (step.points != 0) {
      points = step.points;
      for (int c = 1; c <= r.ControlCount(); ++c) r.SetControlFont(c, "Arial", points, 0, 400);
    }
    r.PrintDetail();
    ReportEngine fresh = make();
    if (points != 0)
      for (int c = 1; c <= fresh.ControlCount(); ++c) fresh.SetControlFont(c, "Arial", points, 0, 400);
    fresh.PrintDetail();
    EXPECT_EQ(r.LastPage(), fresh.LastPage());
  }
}

TEST(WrapText, BreaksAtBlanksAtLineEndsAndInsideLongWords) {
  const FontFace& f = font_face("Arial", 400);
  const int w = static_cast<int>(f.width("uno dos tres", 111)) + 1;
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string longword(40, 'm');
  const Case cases[] = {
      {"uno dos tres cuatro cinco", {"uno dos tres", "cuatro cinco"}},
      {"uno\r\ndos", {"uno", "dos"}},
      {"uno  dos", {"uno  dos"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_text(c.text, f, 111, w), c.lines) << c.text;
  const auto broken = wrap_text(longword, f, 111, w);
  ASSERT_GT(broken.size(), 1u);
  std::string joined;
  for (const auto& l : broken) {
    EXPECT_LE(f.width(l, 111), w);
    joined += l;
  }
  EXPECT_EQ(joined, longword);
}

TEST_F(Engine, BoxesLinesAndFramedGroups) {
  ReportEngine r = make();
  r.PrintDetail();
  const Page& p = r.LastPage();
  const auto rects = ops_of<RectOp>(p);
  const int lh = font_face("Arial", 700).line_height(111);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0]->r, (PageRect{kOx + 50, kOy + 60, 2500, 2000}));
  EXPECT_FALSE(rects[0]->has_fill);
  // The group's frame starts half a caption line down; the caption covers it.
  EXPECT_EQ(rects[1]->r, (PageRect{kOx + 3000, kOy + 500 + lh / 2, 1300, 400 - lh / 2}));
  const TextRun* caption = text_run(p, "Fecha Factura");
  ASSERT_NE(caption, nullptr);
  EXPECT_TRUE(caption->opaque);
  EXPECT_GT(caption->box.x, kOx + 3000);
  const auto lines = ops_of<LineOp>(p);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(*lines[0], (LineOp{kOx + 50, kOy + 2200, kOx + 2050, kOy + 2200}));
}

TEST_F(Engine, PagesGoToTheQueueWhenFinishedAndAreRemovedAtTheClose) {
  ReportEngine r = make();
  PreviewQueue q;
  r.DeliverTo(&q);
  r.Open();
  r.PrintDetail();
  EXPECT_TRUE(q.empty());  // the page is still open
  v.code = "SECOND";
  r.PrintDetail();
  ASSERT_EQ(q.size(), 1u);
  r.EndPage();
  ASSERT_EQ(q.size(), 2u);
  r.EndPage();  // nothing more to end
  ASSERT_EQ(q.size(), 2u);
  // The pages are in a spool that has no name in TMPDIR.
  EXPECT_TRUE(page_folders().empty());
  // Each queued page is the page as printed.
  Page back;
  WmfReader reader;
  ASSERT_TRUE(reader.ReadFile(std::string(q[1].trimmed()), &back).ok());
  EXPECT_EQ(back, r.LastPage());
  EXPECT_NE(text_run(back, "SECOND"), nullptr);
  EXPECT_EQ(r.Pages().size(), 2u);
  r.Close();
  std::string bytes;
  EXPECT_EQ(read_page_image(std::string(q[0].trimmed()), &bytes).code(), ENOENT);
  EXPECT_TRUE(page_folders().empty());
  r.Close();  // harmless

  // Pages to become files beside an output are files in a folder there.
  TempDir beside{keep.path()};
  ReportEngine b = make();
  PreviewQueue bq;
  b.DeliverTo(&bq);
  b.StorePagesBeside(beside / "F.pages-");
  b.PrintDetail();
  b.EndPage();
  ASSERT_EQ(bq.size(), 1u);
  const std::string file(bq[0].trimmed());
  EXPECT_TRUE(file.starts_with(beside / "F.pages-")) << file;
  EXPECT_TRUE(testing::exists(file));
  b.Close();
  EXPECT_TRUE(testing::files_in(beside.path()).empty());
}

TEST_F(Engine, KeptPagesMoveToTheirFolderAtTheClose) {
  ReportOptions o;
  o.keep_pages_dir = keep / "pages";
  ReportEngine r = make(o);
  PreviewQueue q;
  r.DeliverTo(&q);
  r.PrintDetail();
  r.PrintDetail();
  r.EndPage();
  r.Close();
  EXPECT_EQ(testing::files_in(keep / "pages").size(), 2u);
  EXPECT_TRUE(page_folders().empty());
}

class RecordingJob : public PrintJob {
 public:
  Status Print(const PreviewQueue& p) override {
    pages = p.names();
    std::string bytes;
    for (const auto& f : pages) all_there &= read_page_image(f, &bytes).ok();
    return answer;
  }
  std::vector<std::string> pages;
  bool all_there = true;
  Status answer;
};

TEST_F(Engine, PrintOnCloseSendsTheQueuedPagesBeforeRemovingThem) {
  ReportEngine r = make();
  PreviewQueue q;
  RecordingJob job;
  job.answer = Status::Error("printer on fire");
  r.DeliverTo(&q);
  r.PrintDetail();
  r.PrintDetail();
  r.EndPage();
  r.PrintOnClose(&job);
  r.Close();
  ASSERT_EQ(job.pages.size(), 2u);
  EXPECT_EQ(job.pages[0], std::string(q[0].trimmed()));
  EXPECT_TRUE(job.all_there);
  EXPECT_EQ(r.PrintStatus().message(), "printer on fire");
  EXPECT_TRUE(page_folders().empty());
}

TEST_F(Engine, WithoutPrintOnCloseNothingIsPrinted) {
  ReportEngine r = make();
  PreviewQueue q;
  r.DeliverTo(&q);
  r.PrintDetail();
  r.Close();
  EXPECT_EQ(q.size(), 1u);  // Close ends the open page
  EXPECT_TRUE(r.PrintStatus().ok());
}

TEST_F(Engine, LandscapeDrawsThePortraitFormScaledToFitTheTurnedSheetCentred) {
  ReportEngine portrait = make();
  portrait.PrintDetail();
  ReportEngine landscape = make();
  landscape.SetLandscape(true);
  landscape.PrintDetail();
  const Page& p = portrait.LastPage();
  const Page& l = landscape.LastPage();
  EXPECT_EQ(l.width, 11000);
  EXPECT_EQ(l.height, 8500);
  ASSERT_EQ(l.ops.size(), p.ops.size());
  // The portrait sheet's 11000 become the landscape sheet's 8500; the form,
  // 8500 * 8500 / 11000 = 6568 wide, stands 2216 from either side.
  const double s = 8500.0 / 11000.0, dx = (11000 - 8500 * s) / 2;
  auto x = [&](int at) { return static_cast<int>(std::lround(dx + at * s)); };
  auto y = [&](int at) { return static_cast<int>(std::lround(at * s)); };
  const TextRun* title = text_run(p, "FACTURA");
  const TextRun* turned = text_run(l, "FACTURA");
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(turned->x, x(title->x));
  EXPECT_EQ(turned->baseline, y(title->baseline));
  EXPECT_EQ(turned->font.height, y(title->font.height));
  const auto boxes = ops_of<RectOp>(p);
  const auto turned_boxes = ops_of<RectOp>(l);
  ASSERT_EQ(turned_boxes.size(), boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    const PageRect a = boxes[i]->r, b = turned_boxes[i]->r;
    EXPECT_EQ(b.x, x(a.x));
    EXPECT_EQ(b.y, y(a.y));
    EXPECT_EQ(b.right(), x(a.right()));
    EXPECT_EQ(b.bottom(), y(a.bottom()));
    EXPECT_EQ(turned_boxes[i]->pen, 8);
  }
  // Nothing leaves the sheet: the whole portrait sheet maps inside it.
  EXPECT_EQ(x(0), 2216);
  EXPECT_EQ(x(8500), 11000 - 2216);
  EXPECT_EQ(y(11000), 8500);
}

TEST_F(Engine, OneFontForEveryControl) {
  ReportEngine r = make();
  // Two bands and twelve controls.
  ASSERT_EQ(r.ControlCount(), 2 + 12);
  for (int i = 0; i <= r.ControlCount() + 1; ++i) r.SetControlFont(i, "Garamond", 12, 0x0000FF, 700);
  r.PrintDetail();
  const auto runs = ops_of<TextRun>(r.LastPage());
  ASSERT_FALSE(runs.empty());
  for (const auto* t : runs) EXPECT_EQ(t->font, (PageFont{"Garamond", 167, 700, 0x0000FF})) << t->text;
  // Positions and stated sizes stay: the right-aligned field still ends at its inset.
  bool found = false;
  for (const auto* t : runs) found |= t->anchor == TextAnchor::Right && t->x == kOx + 100 + 1000 - kAlignInset;
  EXPECT_TRUE(found);
}

TEST_F(Engine, PicturesFitTheirRectangleKeepingTheirProportions) {
  TempDir pics;
  testing::write_png(pics / "wide.png", 400, 100, 0xFF0000);
  testing::write_bmp(pics / "tall.bmp", 10, 40, 0x00FF00);
  testing::write_gif(pics / "dot.gif");
  testing::write_file(pics / "corrupt.png", "\x89PNG\r\n\x1a\nthis is not the rest of a PNG");
  struct Case {
    std::string file;
    bool drawn;
    PageRect dest;
  };
  const Case cases[] = {
      {pics / "wide.png", true, {kOx + 3000, kOy + 1000 + 150, 2000, 500}},
      {pics / "tall.bmp", true, {kOx + 3000 + 900, kOy + 1000, 200, 800}},
      {pics / "dot.gif", true, {kOx + 3000 + 600, kOy + 1000, 800, 800}},
      {pics / "corrupt.png", false, {}},
      {pics / "missing.png", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    ReportEngine r = make();
    PreviewQueue q;
    r.DeliverTo(&q);
    r.SetImage("?LOGO", c.file);
    r.PrintDetail();
    r.EndPage();
    const auto images = ops_of<ImageOp>(r.LastPage());
    ASSERT_EQ(images.size(), c.drawn ? 1u : 0u) << c.file;
    if (c.drawn) {
      EXPECT_EQ(images[0]->dest, c.dest) << c.file;
    }
    // The page is printed either way, with the rest of its content.
    EXPECT_EQ(q.size(), 1u) << c.file;
    EXPECT_NE(text_run(r.LastPage(), "FACTURA"), nullptr) << c.file;
    r.Close();
  }
}

TEST_F(Engine, MemoryHoldsOnlyThePageBeingBuilt) {
  ReportEngine r = make();
  PreviewQueue q;
  r.DeliverTo(&q);
  for (int i = 0; i < 50; ++i) r.PrintDetail();
  r.EndPage();
  EXPECT_EQ(q.size(), 50u);
  // One display list, whatever the number of pages.
  EXPECT_LT(r.LastPage().ops.size(), 40u);
  r.Close();
  // Without the bound values kept, nothing is kept per page but its file's name.
  ReportOptions o;
  o.record_fields = false;
  ReportEngine quiet = make(o);
  quiet.PrintDetail();
  quiet.EndPage();
  EXPECT_TRUE(quiet.Pages().empty());
  EXPECT_EQ(quiet.PageFiles().size(), 1u);
}

// Page images are stored on the engine's own thread: a write that fails
// there still takes its page, and every page after it, out of the queue, and
// leaves no part of a page behind, in the spool (one create for the spool,
// one write per page) as in a folder beside the output (a file per page).
TEST_F(Engine, APageFileThatCannotBeWrittenLeavesTheQueueWithEveryPageAfterIt) {
  struct Case {
    testing::FsOp op;
    int call;  // the call that fails
    int page;  // the page it loses first
    bool beside;
  };
  const Case cases[] = {{testing::FsOp::Create, 1, 1, false}, {testing::FsOp::Write, 2, 2, false},
                        {testing::FsOp::Write, 5, 5, false},  {testing::FsOp::Create, 3, 3, true},
                        {testing::FsOp::Write, 2, 2, true},   {testing::FsOp::Close, 5, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(testing::fs_op_name(c.op)) + " " + std::to_string(c.call) +
                 (c.beside ? ", beside" : ", spool"));
    TempDir beside{keep.path()};
    testing::FaultFileSystem fs;
    fs.Fail(c.op, c.call, ENOSPC);
    ReportOptions o;
    o.files = &fs;
    ReportEngine r = make(o);
    PreviewQueue q;
    r.DeliverTo(&q);
    if (c.beside) r.StorePagesBeside(beside / "F.pages-");
    for (int i = 1; i <= 5; ++i) {
      v.code = "PAGE" + std::to_string(i);
      r.PrintDetail();
    }
    r.EndPage();
    ASSERT_EQ(q.size(), static_cast<size_t>(c.page - 1));
    EXPECT_EQ(r.PageFiles().size(), q.size());
    for (size_t i = 0; i < q.size(); ++i) {
      Page back;
      WmfReader reader;
      ASSERT_TRUE(reader.ReadFile(std::string(q[i].trimmed()), &back).ok());
      EXPECT_NE(text_run(back, "PAGE" + std::to_string(i + 1)), nullptr);
    }
    // Nothing of a lost page.
    if (c.beside) {
      auto folders = testing::files_in(beside.path());
      std::erase_if(folders, [](const std::string& f) { return !f.starts_with("F.pages-"); });
      ASSERT_EQ(folders.size(), 1u);
      EXPECT_EQ(testing::files_in(beside / folders[0]).size(), q.size());
    }
    EXPECT_TRUE(page_folders().empty());
    EXPECT_EQ(r.Lost().first, c.page);
    EXPECT_EQ(r.Lost().count, 5 - c.page + 1);
    EXPECT_EQ(r.Lost().status.code(), ENOSPC);
    r.Close();
    EXPECT_TRUE(page_folders().empty());
    EXPECT_TRUE(testing::files_in(beside.path()).empty());
  }
}

// With a print draft, the print file is made while the pages are made: it
// is the file the pages give when printed from their files (every copy), and
// nothing when the pages are not printed; pages that were lost print from
// the files as before, and a print file that cannot be written fails the
// print with its cause and leaves nothing.
TEST_F(Engine, APrintDraftGivesThePrintTheFilesGiveAndNothingWhenNotPrinted) {
  struct Case {
    const char* name;
    int copies;
    bool printed;
    int fail_print_write;  // the print file's write that fails (0 none)
    int lost_page;         // the page whose file fails (0 none)
  };
  const Case cases[] = {
      {"one copy", 1, true, 0, 0},       {"three copies", 3, true, 0, 0}, {"not printed", 1, false, 0, 0},
      {"the print file cannot be written", 2, true, 1, 0}, {"a page is lost", 1, true, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    testing::FaultFileSystem print_fs, page_fs;
    if (c.fail_print_write != 0) print_fs.Fail(testing::FsOp::Write, c.fail_print_write, EIO);
    if (c.lost_page != 0) page_fs.Fail(testing::FsOp::Write, c.lost_page, ENOSPC);  // one write per page in the spool
    auto job = make_print_job(print_fs);
    job->print_to_file = true;
    job->file_name = out / "print.pdf";
    job->copies = c.copies;
    ReportOptions o;
    o.keep_pages_dir = out / "pages";
    o.files = &page_fs;
    ReportEngine r = make(o);
    PreviewQueue q;
    r.DeliverTo(&q);
    r.DraftPrint(job.get());
    for (int i = 1; i <= 4; ++i) {
      v.code = "PAGE" + std::to_string(i);
      r.PrintDetail();
    }
    r.EndPage();
    // The print file is under way (on the draft's thread) before the print
    // is asked for.
    bool under_way = false;
    for (int wait = 0; wait < 500 && !under_way; ++wait) {
      for (const auto& f : testing::files_in(out.path())) under_way |= f.ends_with(".part");
      if (!under_way) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(under_way);
    if (c.printed) r.PrintOnClose(job.get());
    r.Close();
    if (!c.printed || c.fail_print_write != 0) {
      EXPECT_EQ(testing::files_in(out.path()), std::vector<std::string>{"pages"});
      if (c.printed) {
        EXPECT_EQ(r.PrintStatus().code(), EIO) << r.PrintStatus().message();
      }
      continue;
    }
    ASSERT_TRUE(r.PrintStatus().ok()) << r.PrintStatus().message();
    std::vector<std::string> kept = testing::files_in(out / "pages"), pages;
    std::sort(kept.begin(), kept.end());
    for (int copy = 0; copy < c.copies; ++copy)
      for (const auto& f : kept) pages.push_back(out / "pages" + "/" + f);
    EXPECT_EQ(pages.size(), static_cast<size_t>(c.copies * (c.lost_page ? c.lost_page - 1 : 4)));
    // The job names no title: its PDF is titled with the program's name.
    ASSERT_TRUE(render_pages(pages, out / "expected.pdf", RenderFormat::Pdf, 150, default_file_system(), nullptr,
                             "ech35")
                    .ok());
    const std::string printed = testing::read_file(out / "print.pdf"), expected = testing::read_file(out / "expected.pdf");
    EXPECT_TRUE(printed == expected) << printed.size() << " bytes printed, " << expected.size() << " expected";
  }
}

// Told that nobody else reads the page images, the engine writes none where
// its print draft makes the print alone (one copy, no pages to keep or to
// store beside an export): the queue still names every page, and the print
// is the one the images give. Anything else that may read them still finds
// every page.
TEST_F(Engine, PageImagesAreWrittenUnlessOnlyTheDraftWouldReadThem) {
  struct Case {
    const char* name;
    bool unread, draft = true;
    int copies = 1;
    bool keep = false, beside = false;
    bool written;
  };
  const Case cases[] = {
      {"only the draft reads them", true, true, 1, false, false, false},
      {"not told", false, true, 1, false, false, true},
      {"no draft", true, false, 1, false, false, true},
      {"two copies", true, true, 2, false, false, true},
      {"pages kept", true, true, 1, true, false, true},
      {"stored beside an export", true, true, 1, false, true, true},
  };
  std::string with_images;  // the print of "not told"
  std::string without;      // the print of "only the draft reads them"
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out{keep.path()};
    TempDir beside{keep.path()};
    auto job = make_print_job();
    job->print_to_file = true;
    job->file_name = out / "print.pdf";
    job->copies = c.copies;
    ReportOptions o;
    if (c.keep) o.keep_pages_dir = out / "pages";
    ReportEngine r = make(o);
    PreviewQueue q;
    r.DeliverTo(&q);
    if (c.beside) r.StorePagesBeside(beside / "F.pages-");
    if (c.draft) r.DraftPrint(job.get());
    if (c.unread) r.PageImagesUnread();
    for (int i = 1; i <= 3; ++i) {
      v.code = "PAGE" + std::to_string(i);
      r.PrintDetail();
    }
    r.EndPage();
    ASSERT_EQ(q.size(), 3u);
    for (size_t i = 0; i < q.size(); ++i) {
      Page back;
      WmfReader reader;
      EXPECT_EQ(reader.ReadFile(std::string(q[i].trimmed()), &back).ok(), c.written) << i;
      if (c.written) {
        EXPECT_NE(text_run(back, "PAGE" + std::to_string(i + 1)), nullptr);
      }
    }
    r.PrintOnClose(job.get());
    r.Close();
    ASSERT_TRUE(r.PrintStatus().ok()) << r.PrintStatus().message();
    EXPECT_TRUE(r.Lost().count == 0);
    EXPECT_EQ(r.Pages().size(), 3u);
    EXPECT_TRUE(page_folders().empty());
    if (std::string_view(c.name) == "not told") with_images = testing::read_file(out / "print.pdf");
    if (!c.written) without = testing::read_file(out / "print.pdf");
  }
  EXPECT_FALSE(without.empty());
  EXPECT_TRUE(without == with_images) << "the prints differ";
}

}  // namespace
}  // namespace ech35

namespace ech35 {
namespace {

// The queue holds a store's consecutive pages as one run and any other name
// as it is; entries read back as they were put, in order, also after a cut.
TEST(PreviewQueue, ReadsBackWhatWasPutInOrder) {
  std::vector<std::string> names = {"/tmp/a.wmf", "/s/ech35-pages-x-1/page00001.wmf"};
  for (int n = 2; n <= 7; ++n) names.push_back(fmt::format("/s/ech35-pages-x-1/page{:05d}.wmf", n));
  names.push_back("/s/ech35-pages-x-1/page00009.wmf");  // a gap starts a new run
  names.push_back("/s/ech35-pages-x-2/page00010.wmf");  // so does another store
  names.push_back("/s/page0001.wmf");                   // not as a store writes it
  names.push_back("/s/ech35-pages-x-2/page123456.wmf");
  PreviewQueue q;
  for (const auto& n : names) q.push_back(n);
  ASSERT_EQ(q.size(), names.size());
  std::vector<std::string> back;
  for (const auto& e : q) back.emplace_back(e.trimmed());
  EXPECT_EQ(back, names);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(q[i].trimmed(), names[i]);
  q.resize(5);
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[4].trimmed(), names[4]);
  q.push_back(names[5]);  // the run goes on where it was cut
  EXPECT_EQ(q[5].trimmed(), names[5]);
  q.clear();
  EXPECT_TRUE(q.empty());
}

}  // namespace
}  // namespace ech35
