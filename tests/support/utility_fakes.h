// Fakes for tests of the utility library's callers: a LEERVSV that records its
// calls, and a host with quiet stand-ins for every service a Run needs.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/utility.h"

namespace ech35::testing {

// One call of LEERVSV as the callee saw it (Windows-1252 texts).
struct LeervsvCall {
  std::string name;
  int flag = 0;
  std::optional<std::string> description, type, deflt, opt6, opt7;
};

// Records every LEERVSV call and answers with the value set for the name in
// values, else with the default passed. The other functions answer plainly.
class RecordingUtility final : public UtilityLibrary {
 public:
  std::map<std::string, std::string> values;
  std::vector<LeervsvCall> calls;

  std::string LEERVSV(std::string_view name, uint8_t flag, OptText description, OptText type, OptText deflt,
                      OptText opt6, OptText opt7) override;
  std::string FNSQLFMT(std::string_view text) override;
  std::string MONTOESC(double, OptText) override { return {}; }
  std::string VARCPTVGEN(std::string_view, std::string_view, std::string_view, uint8_t) override { return {}; }
};

// A host on which a Run can be built: a data module that answers every call
// with success and no rows, windows, report and preview that do nothing. The
// utility library is the caller's (utility).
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
