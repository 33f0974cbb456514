// Company parameters: the 52 reads of the run.
#include "run/run.h"

namespace ech35 {

void Run::LeerParametros() {}

}  // namespace ech35
