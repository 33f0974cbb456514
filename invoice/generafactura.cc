// GENERAFACTURA: one requested invoice to its printed pages.
#include "run/run.h"

namespace ech35 {

void Run::GENERAFACTURA() {}

}  // namespace ech35
