// Placeholder form until the full control table lands: the detail band only.
#include "form/invoice_form.h"

#include "run/run.h"

namespace ech35 {

ReportDefinition invoice_form(Run& run) {
  ReportDefinition d;
  d.name = "P1$REPORT";
  d.body_x = 104;
  d.body_y = 73;
  d.body_w = 8083;
  d.body_h = 10792;
  d.default_font = {"Arial", 8, 400, 0};
  BandDef detail;
  detail.kind = BandKind::Detail;
  detail.x = 10;
  detail.y = 10;
  detail.w = 8063;
  detail.h = 10740;
  ControlDef n;
  n.name = "?FCT:N_FACTURA";
  n.kind = ControlKind::Field;
  n.format = DisplayFormat::Text;
  n.length = 15;
  n.bind = [&run] { return BoundValue(std::string(run.rec.FCT.N_FACTURA.view())); };
  detail.controls.push_back(n);
  d.bands.push_back(detail);
  return d;
}

}  // namespace ech35
