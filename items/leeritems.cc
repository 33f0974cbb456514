// The item pass: LEERITEMS, CLASIFICA, AGRUPALINEA, PASALINEAS.
#include "run/run.h"

namespace ech35 {

void Run::LEERITEMS() {}
void Run::CLASIFICA() {}
void Run::AGRUPALINEA() {}
void Run::PASALINEAS() {}
void Run::AppendLine(std::string_view, double) {}

}  // namespace ech35
