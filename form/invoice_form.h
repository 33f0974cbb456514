#pragma once

#include <string>
#include <utility>
#include <vector>

#include "report/report_definition.h"

namespace ech35 {

class Run;

// The invoice report "P1$REPORT": every control bound to the variables of run.
ReportDefinition invoice_form(Run& run);

// The faces the form's controls are drawn in (face and weight), each once:
// those a run resolves first.
std::vector<std::pair<std::string, int>> invoice_form_faces();

}  // namespace ech35
