#include "run/run.h"

namespace ech35 {

void Run::CLASIFICA_GEN() {}

}  // namespace ech35
