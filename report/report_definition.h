// A report as data: bands of controls in thousandths of an inch, each field
// bound to a variable of its owner. The report engine (report/report.h)
// builds a report from a definition; nothing about a particular form lives in
// the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ech35 {

// The current value of a bound variable: a Windows-1252 text, an amount or a
// host date (day number). A text is the binding's own copy, or a view of the
// variable itself (no copy), which the engine reads while it prints the page
// and never keeps.
struct DateValue {
  int32_t day = 0;
};
using BoundValue = std::variant<std::string, double, DateValue, std::string_view>;
using Binding = std::function<BoundValue()>;

enum class ControlKind { Text, Field, TextArea, Box, Line, Image, Group };
enum class DisplayFormat { None, Text, Amount, Date };
enum class Align { Left, Right, Centre };

struct FontSpec {
  std::string face;   // "Arial", "Garamond"
  int points = 8;
  int weight = 400;   // 700 bold
  int32_t color = 0;  // 0x00BBGGRR; 0 black
};

constexpr int kNatural = -1;  // width or height from the text's natural size
constexpr int kAlignInset = 60;

struct ControlDef {
  std::string name;  // "?FCT:N_FACTURA", "?LOGO", or "" for unnamed texts and boxes
  ControlKind kind = ControlKind::Text;
  int x = 0, y = 0, w = kNatural, h = kNatural;  // relative to the band
  std::string text;                              // Text and Group caption (Windows-1252)
  DisplayFormat format = DisplayFormat::None;
  int length = 0;                                // text(n): n
  bool has_font = false;                         // false: the report's default font
  FontSpec font;
  Align align = Align::Left;
  bool opaque = false;                           // fill the rectangle with white first
  Binding bind;                                  // Field and TextArea
};

enum class BandKind { PageHeader, GroupBreak, Detail, GroupFooter };

struct BandDef {
  BandKind kind = BandKind::Detail;
  int x = 0, y = 0, w = kNatural, h = 0;
  std::string break_on;  // GroupBreak: the variable it breaks on
  std::vector<ControlDef> controls;
};

struct ReportDefinition {
  std::string name;             // "P1$REPORT"
  int paper_w = 8500, paper_h = 11000;
  int body_x = 0, body_y = 0, body_w = 8500, body_h = 11000;
  FontSpec default_font;
  std::vector<BandDef> bands;   // in declaration order
};

// The text a field shows through its display format (Windows-1252):
//   text(n)  the value cut to n characters;
//   amount   two decimals, thousands grouped by commas, up to 18 positions,
//            nothing for zero, a leading minus for negative amounts;
//   date     DD.MM.YYYY, nothing for 0.
// Text areas show the whole text.
std::string format_value(const ControlDef& c, const BoundValue& v);
// The same text without a copy: a view of the value's own text, or of buf,
// where amounts and dates are written; valid while both are.
std::string_view format_value(const ControlDef& c, const BoundValue& v, std::string& buf);

}  // namespace ech35
