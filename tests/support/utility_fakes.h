// A host on which a Run can be built for tests of the utility library's
// callers (the library is the caller's, e.g. a RecordingUtility).
#pragma once

#include <memory>

#include "host/host.h"
#include "host/utility.h"
#include "support/host_fakes.h"

namespace ech35::testing {

// A data module that answers every call with success and no rows, the windows
// and the preview of a host without a terminal, and a recording report.
class UtilityFakeHost {
 public:
  explicit UtilityFakeHost(UtilityLibrary& utility);
  ~UtilityFakeHost();
  Host host;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace ech35::testing
