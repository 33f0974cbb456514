// Invoice selection: the walk over GLO:QGCIG.
#include "run/run.h"

namespace ech35 {

void Run::SeleccionFacturas() {}

}  // namespace ech35
