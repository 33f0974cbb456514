#pragma once

#include "report/report_definition.h"

namespace ech35 {

class Run;

// The invoice report "P1$REPORT": every control bound to the variables of run.
ReportDefinition invoice_form(Run& run);

}  // namespace ech35
