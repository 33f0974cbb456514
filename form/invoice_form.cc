// The invoice report "P1$REPORT" as data: the page, the bands and one row per
// control of the detail band, region by region. The eighteen item rows and
// the twenty branch-footer fields come from their own tables. The report
// engine lays the rows out; nothing here draws.
#include "form/invoice_form.h"

#include <algorithm>

#include "host/globals.h"
#include "state/run_state.h"

namespace ech35 {
namespace {

using Getter = BoundValue (*)(const Run&);

// Font keys for the control tables. Default and A8 resolve to the same Arial 8 regular, but they
// are not interchangeable: a row with Default leaves has_font false in control_of, while A8 marks
// the font as the control's own.
enum class F { Default, A8, A8B, A9B, A10B, A14B, A16B, G9B, G10B };
// Kept in step with F by hand. invoice_form_faces sees only the keys listed here, so a new
// enumerator left out would still work in a row, yet its face would be absent from the list that
// function returns.
constexpr F kEveryFont[] = {F::Default, F::A8, F::A8B, F::A9B, F::A10B, F::A14B, F::A16B, F::G9B, F::G10B};

// The one place where a key becomes a face, a size and a weight; the tables, the item rows, the
// branch footer and the face list all go through it, so a change here reaches each of them.
FontSpec font_of(F f) {
  // There is no default label, so a compiler with switch warnings on can point out an enumerator
  // that has no case.
  switch (f) {
    case F::Default:
    case F::A8: return {"Arial", 8, 400, 0};
    case F::A8B: return {"Arial", 8, 700, 0};
    case F::A9B: return {"Arial", 9, 700, 0};
    case F::A10B: return {"Arial", 10, 700, 0};
    case F::A14B: return {"Arial", 14, 700, 0};
    case F::A16B: return {"Arial", 16, 700, 0};
    case F::G9B: return {"Garamond", 9, 700, 0};
    case F::G10B: return {"Garamond", 10, 700, 0};
  }
  // Reached only for a value that matches no case. It gives the same font as Default, so a caller
  // gets a usable FontSpec either way.
  return {"Arial", 8, 400, 0};
}

// Short names that keep one control to a line or two in the tables. N goes in the w and h columns
// of rows that state no size of their own.
constexpr int N = kNatural;
constexpr auto L = Align::Left;
constexpr auto R = Align::Right;
constexpr auto C = Align::Centre;
constexpr auto TEXT = DisplayFormat::Text;
constexpr auto AMOUNT = DisplayFormat::Amount;
constexpr auto DATE = DisplayFormat::Date;
constexpr auto NONE = DisplayFormat::None;

// Filled by position in the tables below, so the order of the members is part of their format. A
// member added in the middle shifts the columns after it in every row; if the types still convert,
// the compiler will not object.
struct Row {
  ControlKind kind;
  const char* name;  // "" for fixed texts, boxes and the line
  int x, y, w, h;
  // Characters outside ASCII are written as byte escapes, as in "Se\xF1or(es):", where F1 is the n
  // with tilde. A hex escape runs on through following hex digits; here it ends because "o" is not
  // one. Before a letter from a to f the literal would have to be split.
  const char* text;  // texts and captions, Windows-1252
  // NONE does not mean that the row has no value: the TextArea rows use it and still have a
  // getter.
  DisplayFormat format;
  // Non-zero only in rows with the TEXT format. Amounts, dates and text areas carry 0, as do the
  // rows that have no value.
  int length;
  // Default here means that the control has no font of its own; see control_of.
  F font;
  Align align;
  bool opaque;
  // Null where nothing is read from the run, as in boxes, captions and images. The lambdas in the
  // tables capture nothing, which is what lets them convert to this plain function pointer; the
  // Run reaches them as an argument.
  Getter get;
};

// A text variable, seen in place: the engine reads it while it prints the
// page, so it needs no copy.
template <typename T>
BoundValue text(const T& s) {
  // The result refers to the characters inside s, so s must be a variable that outlives the
  // BoundValue. Passing a temporary string would leave it pointing at freed storage.
  return BoundValue(s.view());
}

// Region by region. Positions relative to the detail band.
const Row kControls[] = {
    // Logos.
    {ControlKind::Image, "?LOGO1", 271, 52, 688, 771, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Image, "?LOGO", 3354, 31, 1917, 802, "", NONE, 0, F::Default, L, false, nullptr},

    // Invoice title and number.
    {ControlKind::Text, "", 6406, 240, N, N, "FACTURA", NONE, 0, F::A16B, L, false, nullptr},
    {ControlKind::Text, "", 6406, 490, N, N, "DE VENTA", NONE, 0, F::A14B, L, false, nullptr},
    {ControlKind::Field, "?LOC:PREFIJO", 5750, 729, N, N, "", TEXT, 4, F::A14B, R, false,
     [](const Run& r) { return text(r.LOC.PREFIJO); }},
    {ControlKind::Field, "?FCT:N_FACTURA", 6292, 729, 1583, N, "", TEXT, 15, F::A14B, C, true,
     [](const Run& r) { return text(r.rec.FCT.N_FACTURA); }},

    // Authorisation block.
    {ControlKind::Text, "", 271, 844, N, N, "Facturacion Autorizada por Computador", NONE, 0, F::A8, L, false, nullptr},
    {ControlKind::Text, "", 271, 979, N, N, "Resolucion ", NONE, 0, F::A8, L, false, nullptr},
    {ControlKind::Field, "?LOC:RES_TIPO", 875, 979, N, N, "", TEXT, 30, F::A8, L, false,
     [](const Run& r) { return text(r.LOC.RES_TIPO); }},
    {ControlKind::Text, "", 271, 1115, N, N, "Fecha:", NONE, 0, F::A8, L, false, nullptr},
    {ControlKind::Field, "?LOC:FECHA_TIPO", 875, 1115, N, N, "", TEXT, 20, F::A8, L, false,
     [](const Run& r) { return text(r.LOC.FECHA_TIPO); }},
    {ControlKind::Text, "", 271, 1250, N, N, "Desde :", NONE, 0, F::A8, L, false, nullptr},
    {ControlKind::Field, "?LOC:NUM_DESDE", 875, 1250, N, N, "", TEXT, 5, F::A8, L, false,
     [](const Run& r) { return text(r.LOC.NUM_DESDE); }},
    {ControlKind::Text, "", 271, 1385, N, N, "Hasta :", NONE, 0, F::A8, L, false, nullptr},
    {ControlKind::Field, "?LOC:NUM_HASTA", 875, 1385, N, N, "", TEXT, 5, F::A8, L, false,
     [](const Run& r) { return text(r.LOC.NUM_HASTA); }},

    // Company identity.
    {ControlKind::Field, "?LOC:RAZON", 3333, 927, N, N, "", TEXT, 100, F::A8, C, false,
     [](const Run& r) { return text(r.LOC.RAZON); }},
    {ControlKind::Field, "?LOC:NITT", 3333, 1104, N, N, "", TEXT, 120, F::A8, C, false,
     [](const Run& r) { return text(r.LOC.NITT); }},
    {ControlKind::Field, "?LOC:DIRECCIONT", 3333, 1281, N, N, "", TEXT, 120, F::A8, C, false,
     [](const Run& r) { return text(r.LOC.DIRECCIONT); }},
    {ControlKind::Field, "?LOC:TELEFONOT", 3333, 1458, N, N, "", TEXT, 120, F::A8, C, false,
     [](const Run& r) { return text(r.LOC.TELEFONOT); }},
    {ControlKind::Field, "?LOC:CIUDADT", 3333, 1635, 2083, 177, "", TEXT, 120, F::A8, C, false,
     [](const Run& r) { return text(r.LOC.CIUDADT); }},
    {ControlKind::Field, "?LOC:WEBT", 3333, 1802, 2083, 177, "", TEXT, 120, F::A8, C, false,
     [](const Run& r) { return text(r.LOC.WEBT); }},

    // Tax status and special regimes.
    {ControlKind::Field, "?LOC:IVA_REG", 281, 1521, N, N, "", TEXT, 100, F::A8, L, false,
     [](const Run& r) { return text(r.LOC.IVA_REG); }},
    {ControlKind::Field, "?LOC:RES_CONTRIBUYENTE", 281, 1646, N, N, "", TEXT, 100, F::A8, L, false,
     [](const Run& r) { return text(r.LOC.RES_CONTRIBUYENTE); }},
    {ControlKind::Field, "?LOC:RETENEDOR", 281, 1781, N, N, "", TEXT, 100, F::A8, L, false,
     [](const Run& r) { return text(r.LOC.RETENEDOR); }},
    {ControlKind::Field, "?LOC:OTRORET", 281, 1917, N, N, "", TEXT, 100, F::A8, L, false,
     [](const Run& r) { return text(r.LOC.OTRORET); }},
    {ControlKind::Field, "?REGTRIESP1", 6146, 1521, 1781, 177, "", TEXT, 100, F::A8, L, false,
     [](const Run& r) { return text(r.REGTRIESP1); }},
    {ControlKind::Field, "?REGTRIESP2", 6146, 1646, 1781, 177, "", TEXT, 100, F::A8, L, false,
     [](const Run& r) { return text(r.REGTRIESP2); }},
    {ControlKind::Field, "?REGTRIESP3", 6146, 1781, 1781, 177, "", TEXT, 100, F::A8, L, false,
     [](const Run& r) { return text(r.REGTRIESP3); }},

    // Customer block.
    {ControlKind::Box, "", 260, 2115, 6302, 792, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Text, "", 302, 2146, N, N, "Se\xF1or(es):", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Field, "?PRO:RAZONSOCIAL", 938, 2156, 5604, 167, "", TEXT, 100, F::G10B, L, true,
     [](const Run& r) { return text(r.rec.PRO.RAZONSOCIAL); }},
    {ControlKind::Text, "", 302, 2292, N, N, "C.C. o NIT.:", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Field, "?LOC:IDTERCERO", 938, 2292, 1625, 177, "", TEXT, 25, F::G10B, L, false,
     [](const Run& r) { return text(r.LOC.IDTERCERO); }},
    {ControlKind::Text, "", 313, 2438, N, N, "Direccion :", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Field, "?PRO:DIRECCION", 938, 2438, 3781, 177, "", TEXT, 60, F::G10B, L, false,
     [](const Run& r) { return text(r.rec.PRO.DIRECCION); }},
    {ControlKind::Text, "", 448, 2583, N, N, "Ciudad :", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Field, "?CIU:NOMBRE", 938, 2583, 3208, 177, "", TEXT, 50, F::G10B, L, false,
     [](const Run& r) { return text(r.rec.CIU.NOMBRE); }},
    {ControlKind::Text, "", 333, 2719, N, N, "Telefono :", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Field, "?PRO:TELEFONOS", 938, 2719, 1313, 177, "", TEXT, 20, F::G10B, L, false,
     [](const Run& r) { return text(r.rec.PRO.TELEFONOS); }},

    // Dates.
    {ControlKind::Group, "", 6594, 2094, 1323, 396, "Fecha Factura ", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Field, "?FCT:F_FACTURA", 6854, 2260, 865, 219, "", DATE, 0, F::G10B, L, false,
     [](const Run& r) { return BoundValue(DateValue{r.rec.FCT.F_FACTURA}); }},
    {ControlKind::Group, "", 6594, 2500, 1323, 385, "Fecha Vencimiento", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Field, "?FCT:F_VENCE", 6854, 2677, N, N, "", DATE, 0, F::G10B, L, true,
     [](const Run& r) { return BoundValue(DateValue{r.rec.FCT.F_VENCE}); }},

    // Item grid: heading.
    {ControlKind::Box, "", 260, 2896, 5135, 302, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Text, "", 2469, 2969, N, N, "Descripcion", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Box, "", 5396, 2896, 1042, 302, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Text, "", 5625, 2969, N, N, "Vr. Unitario", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Box, "", 6438, 2896, 1479, 302, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Text, "", 7000, 2969, N, N, "Vr. total", NONE, 0, F::A8B, L, false, nullptr},

    // Item grid: columns.
    {ControlKind::Box, "", 260, 3188, 5135, 3708, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Box, "", 5396, 3188, 1042, 3708, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Box, "", 6438, 3188, 1479, 3708, "", NONE, 0, F::Default, L, false, nullptr},
};

// Item rows: Y of the description field and of the value field.
struct ItemRow {
  // The two differ only in rows 1, 9 and 12, for example 4625 against 4615 in row 9, so one cannot
  // simply be used for both.
  int y_description, y_value;
};
// The steps between rows are uneven (177, then 167, then 166), so the positions are listed rather
// than computed. The last description ends at 6177 + 188 = 6365, just above the first free-text
// line at 6385. Moving or adding a row has to respect that limit.
constexpr ItemRow kItemRows[18] = {
    {3219, 3229}, {3396, 3396}, {3563, 3563}, {3729, 3729}, {3906, 3906}, {4083, 4083},
    {4260, 4260}, {4438, 4438}, {4625, 4615}, {4792, 4792}, {4969, 4969}, {5135, 5146},
    {5313, 5313}, {5490, 5490}, {5656, 5656}, {5833, 5833}, {6010, 6010}, {6177, 6177},
};
// Shared by the eighteen descriptions. The right edge, 469 + 4917 = 5386, stays inside the
// description column, whose box ends at 260 + 5135 = 5395.
constexpr int kItemDescriptionX = 469, kItemDescriptionW = 4917, kItemDescriptionH = 188;
// Lies in the last column of the grid, whose box starts at 6438. The value fields get no width or
// height from this file.
constexpr int kItemValueX = 6500;

// A separate table because the generated item fields go between it and kControls. The detail band
// thus receives its controls region by region, with each box ahead of the fields that lie inside
// it.
const Row kControlsAfterItems[] = {
    // Free-text lines under the items.
    {ControlKind::Field, "?LOC:CONCEPTO_1", 396, 6385, 5063, 177, "", TEXT, 78, F::A8, L, false,
     [](const Run& r) { return text(r.LOC.CONCEPTO[0]); }},
    {ControlKind::Field, "?LOC:CONCEPTO_2", 396, 6542, 5063, 177, "", TEXT, 78, F::A8, L, false,
     [](const Run& r) { return text(r.LOC.CONCEPTO[1]); }},
    {ControlKind::Field, "?LOC:CONCEPTO_3", 396, 6688, 5063, 177, "", TEXT, 78, F::A8, L, false,
     [](const Run& r) { return text(r.LOC.CONCEPTO[2]); }},

    // Messages.
    {ControlKind::Box, "", 260, 6885, 5135, 1125, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::TextArea, "?MENSAJE1", 302, 6938, 4958, 292, "", NONE, 0, F::A8, L, true,
     [](const Run& r) { return text(r.MENSAJE1); }},
    {ControlKind::TextArea, "?MENSAJE2", 302, 7250, 4958, 292, "", NONE, 0, F::A8, L, true,
     [](const Run& r) { return text(r.MENSAJE2); }},
    {ControlKind::TextArea, "?MENSAJE3", 302, 7563, 4958, 396, "", NONE, 0, F::A8, L, true,
     [](const Run& r) { return text(r.MENSAJE3); }},

    // Totals.
    {ControlKind::Box, "", 5396, 6885, 1042, 302, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Text, "", 5427, 6958, N, N, "SUB-TOTAL", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Box, "", 6438, 6885, 1479, 302, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Field, "?LOC:SUBTOTAL", 6510, 6958, N, N, "", AMOUNT, 0, F::G9B, R, true,
     [](const Run& r) { return BoundValue(r.LOC.SUBTOTAL); }},
    {ControlKind::Box, "", 5396, 7177, 1042, 302, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Text, "", 5427, 7240, N, N, "IVA", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Field, "?LOC:TASA", 5781, 7240, N, N, "", TEXT, 8, F::A8, L, true,
     [](const Run& r) { return text(r.LOC.TASA); }},
    {ControlKind::Box, "", 6438, 7177, 1479, 302, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Field, "?LOC:IVA", 6510, 7240, N, N, "", AMOUNT, 0, F::G9B, R, true,
     [](const Run& r) { return BoundValue(r.LOC.IVA); }},
    {ControlKind::Box, "", 5396, 7469, 1042, 302, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Text, "", 5427, 7542, N, N, "RETEFUENTE", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Box, "", 6438, 7469, 1479, 302, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Field, "?LOC:VLR_RETEFUENTE", 6510, 7552, N, N, "", AMOUNT, 0, F::G9B, R, false,
     [](const Run& r) { return BoundValue(r.LOC.VLR_RETEFUENTE); }},
    {ControlKind::Box, "", 5396, 7760, 1042, 302, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Text, "", 5427, 7844, N, N, "RETEIVA", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Box, "", 6438, 7760, 1479, 302, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Field, "?LOC:RETEIVA", 6510, 7854, N, N, "", AMOUNT, 0, F::G9B, R, false,
     [](const Run& r) { return BoundValue(r.LOC.RETEIVA); }},
    {ControlKind::Box, "", 5396, 8052, 1042, 302, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Text, "", 5427, 8135, N, N, "RET CREE", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Box, "", 6438, 8052, 1479, 302, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Field, "?LOC:RETECREE", 6510, 8125, N, N, "", AMOUNT, 0, F::G9B, R, false,
     [](const Run& r) { return BoundValue(r.LOC.RETECREE); }},
    {ControlKind::Box, "", 5396, 8344, 1042, 300, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Text, "", 5427, 8406, N, N, "TOTAL", NONE, 0, F::A8B, L, false, nullptr},
    {ControlKind::Box, "", 6438, 8344, 1479, 302, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Field, "?LOC:TOTAL", 6510, 8417, N, N, "", AMOUNT, 0, F::G9B, R, true,
     [](const Run& r) { return BoundValue(r.LOC.TOTAL); }},

    // Amount in words.
    {ControlKind::Box, "", 260, 8000, 5135, 646, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Text, "", 323, 8063, N, N, "Valor en Letras :", NONE, 0, F::A8, L, false, nullptr},
    {ControlKind::TextArea, "?LOC:MONTO", 302, 8260, 4958, 313, "", NONE, 0, F::A8, L, true,
     [](const Run& r) { return text(r.MONTO); }},

    // Signatures.
    {ControlKind::Box, "", 260, 8635, 5135, 875, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Line, "", 656, 9229, 4500, 0, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Text, "", 2063, 9271, 2646, 177, "Recibi Conforme Firma  y  Sello  del  Cliente", NONE, 0, F::A8, L,
     false, nullptr},
    {ControlKind::Box, "", 5396, 8635, 1313, 875, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Text, "", 5677, 9271, N, N, "Elaborado por", NONE, 0, F::A8, L, false, nullptr},
    {ControlKind::Field, "?GLO:USUARIO", 5396, 9083, N, N, "", TEXT, 20, F::A8, C, false,
     [](const Run&) { return text(GLO.USUARIO); }},
    {ControlKind::Box, "", 6688, 8635, 1229, 875, "", NONE, 0, F::Default, L, false, nullptr},
    {ControlKind::Text, "", 7021, 9271, N, N, "Revisado Por", NONE, 0, F::A8, L, false, nullptr},

    // Copy label.
    {ControlKind::Field, "?LOC:TIPO_COPIA", 5667, 10510, 1833, 198, "", TEXT, 30, F::A10B, L, false,
     [](const Run& r) { return text(r.LOC.TIPO_COPIA); }},
};

// Branch footer: five columns of city, address, telephone and fax.
constexpr int kBranchX[5] = {73, 1635, 3208, 4781, 6365};
// One line of the footer, repeated across the columns of kBranchX.
struct BranchRow {
  // The loop in invoice_form adds the question mark in front and the column number behind, so
  // "CIUDAD" gives ?CIUDAD1 to ?CIUDAD5.
  const char* name;  // the variable, without its number
  int y;
  // A pointer to a member of Run, not to data: it selects one of the arrays and needs a Run object
  // before it can be read. Only members of exactly this array type fit, so the five columns and
  // the 24 characters are fixed for all four lines.
  const std::array<String<24>, 5> Run::*texts;
};
// Four lines by the five columns of kBranchX make the twenty footer fields.
const BranchRow kBranchRows[] = {
    {"CIUDAD", 9677, &Run::CIUDADn},
    {"DIRECCION", 9833, &Run::DIRECCIONn},
    {"TELEFONO", 9990, &Run::TELEFONOn},
    {"FAX", 10146, &Run::FAXn},
};

// Turns a table row into a control tied to one particular run. Everything is copied from the row
// at once except the value, which is fetched through bind each time it is called.
ControlDef control_of(const Row& row, Run& run) {
  ControlDef c;
  c.name = row.name;
  c.kind = row.kind;
  c.x = row.x;
  c.y = row.y;
  c.w = row.w;
  c.h = row.h;
  c.text = row.text;
  c.format = row.format;
  c.length = row.length;
  // Tells an explicit A8 from Default. The font itself would not show the difference, since both
  // keys resolve to the same one.
  c.has_font = row.font != F::Default;
  c.font = font_of(row.font);
  c.align = row.align;
  c.opaque = row.opaque;
  // Without a getter, bind keeps its initial state. Calling get through a null pointer would be
  // undefined, so the test has to come before the lambda is made.
  if (row.get != nullptr) {
    // A copy of the pointer, so that the lambda holds no reference to the row.
    const Getter get = row.get;
    // run is held by reference and read at the time of the call. Values changed in the run after
    // the form was built are therefore the ones printed, and the run must stay alive and in place
    // as long as this control is used.
    c.bind = [get, &run] { return get(run); };
  }
  return c;
}

}  // namespace

// Lists the distinct pairs of face and weight the form can use, leaving out the size. The nine
// keys come down to three pairs, in this order: Arial 400, Arial 700, Garamond 700.
std::vector<std::pair<std::string, int>> invoice_form_faces() {
  std::vector<std::pair<std::string, int>> faces;
  for (F f : kEveryFont) {
    const FontSpec font = font_of(f);
    const std::pair<std::string, int> face{font.face, font.weight};
    // A linear search keeps the order of first appearance, and the list is too short for a set to
    // pay off. Default adds Arial 400, so A8 right after it adds nothing.
    if (std::find(faces.begin(), faces.end(), face) == faces.end()) faces.push_back(face);
  }
  return faces;
}

// Builds the whole definition anew on each call. The bound controls keep a reference to run, so
// the caller must keep that object alive, and not move it, until the definition and any copy of it
// are no longer used.
ReportDefinition invoice_form(Run& run) {
  ReportDefinition d;
  d.name = "P1$REPORT";
  d.paper_w = 8500;
  d.paper_h = 11000;
  // The body stays within the paper: 104 + 8083 = 8187 of 8500 across and 73 + 10792 = 10865 of
  // 11000 down.
  d.body_x = 104;
  d.body_y = 73;
  d.body_w = 8083;
  d.body_h = 10792;
  d.default_font = font_of(F::Default);

  // Has a position but no height and no controls, so it brings nothing of its own to the page.
  BandDef header;
  header.kind = BandKind::PageHeader;
  header.x = 219;
  header.y = 563;
  header.w = 8583;
  header.h = 0;
  d.bands.push_back(header);

  BandDef brk;
  brk.kind = BandKind::GroupBreak;
  // Written without the leading question mark that the control names carry.
  brk.break_on = "FCT:CNSFCT";
  d.bands.push_back(brk);

  // Holds every control of the form. Of the controls with a stated height the copy label reaches
  // lowest, to 10510 + 198 = 10708, which leaves little room below it within the height of 10740.
  BandDef detail;
  detail.kind = BandKind::Detail;
  detail.x = 10;
  detail.y = 10;
  detail.w = 8063;
  detail.h = 10740;
  for (const Row& row : kControls) detail.controls.push_back(control_of(row, run));
  // The bound must match kItemRows and the DES_IPF and VALOR_IPF arrays of the run, as the same i
  // indexes all three.
  for (size_t i = 0; i < 18; ++i) {
    // Names count from 1 and arrays from 0: i = 0 makes ?LOC:DES_IPF_1 and reads DES_IPF[0].
    const std::string n = std::to_string(i + 1);
    ControlDef des;
    des.name = "?LOC:DES_IPF_" + n;
    des.kind = ControlKind::Field;
    des.x = kItemDescriptionX;
    des.y = kItemRows[i].y_description;
    des.w = kItemDescriptionW;
    des.h = kItemDescriptionH;
    des.format = DisplayFormat::Text;
    des.length = 65;
    des.has_font = true;
    des.font = font_of(F::A9B);
    // i is captured by value because the lambda is called long after the loop has ended. This
    // capture is also why the item fields cannot be rows of the tables, whose getters are plain
    // function pointers.
    des.bind = [&run, i] { return text(run.LOC.DES_IPF[i]); };
    detail.controls.push_back(des);
    ControlDef val;
    val.name = "?LOC:VALOR_IPF_" + n;
    val.kind = ControlKind::Field;
    val.x = kItemValueX;
    val.y = kItemRows[i].y_value;
    val.format = DisplayFormat::Amount;
    val.has_font = true;
    val.font = font_of(F::A10B);
    val.align = Align::Right;
    // The amount is read from the array only when bind is called, like the texts.
    val.bind = [&run, i] { return BoundValue(run.LOC.VALOR_IPF[i]); };
    detail.controls.push_back(val);
  }
  for (const Row& row : kControlsAfterItems) detail.controls.push_back(control_of(row, run));
  // Goes line by line, so the five cities come first, then the five addresses, the telephones and
  // the faxes. For the second line and col = 2 this gives ?DIRECCION3 at x 3208, y 9833, bound to
  // DIRECCIONn[2].
  for (const BranchRow& br : kBranchRows)
    for (size_t col = 0; col < 5; ++col) {
      ControlDef c;
      c.name = std::string("?") + br.name + std::to_string(col + 1);
      c.kind = ControlKind::Field;
      c.x = kBranchX[col];
      c.y = br.y;
      c.format = DisplayFormat::Text;
      // The same 24 as the String<24> of the branch arrays; the two should change together.
      c.length = 24;
      c.has_font = true;
      c.font = font_of(F::A8);
      c.align = Align::Centre;
      // A plain capture can only name a variable, not br.texts, so the member pointer gets a local
      // of its own.
      const auto texts = br.texts;
      // The parentheses around run.*texts are needed, since the index operator binds tighter than
      // the member-pointer operator.
      c.bind = [&run, texts, col] { return text((run.*texts)[col]); };
      detail.controls.push_back(c);
    }
  // push_back copies the band, so this has to follow the last control; one added to detail
  // afterwards would not be in the definition.
  d.bands.push_back(detail);

  // Closes the list of bands with an empty one: no height and no controls, as with the page
  // header.
  BandDef footer;
  footer.kind = BandKind::GroupFooter;
  footer.x = 0;
  footer.y = 0;
  footer.h = 0;
  d.bands.push_back(footer);
  return d;
}

}  // namespace ech35
