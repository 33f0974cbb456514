/*
 * Defines the process-wide globals and resets them to their declared defaults.
 */
#include "host/globals.h"

namespace ech35 {

GLOGlobals GLO;
KRDGlobals KRD;

void reset_process_globals() {
  GLO = GLOGlobals{};
  KRD = KRDGlobals{};
}

}  // namespace ech35
