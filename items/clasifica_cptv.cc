#include "run/run.h"

namespace ech35 {

void Run::CLASIFICA_CPTV() {}

}  // namespace ech35
