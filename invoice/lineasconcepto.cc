// LINEASCONCEPTO and CUENTAENTERS: the free text of the header in lines.
#include "run/run.h"

namespace ech35 {

void Run::LINEASCONCEPTO() {}
void Run::CUENTAENTERS() {}

}  // namespace ech35
