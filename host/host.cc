#include "host/host.h"

namespace ech35 {

Host& host() {
  thread_local Host h;
  return h;
}

}  // namespace ech35
