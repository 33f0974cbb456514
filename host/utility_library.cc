// The utility library over the database.
#include "host/utility.h"

namespace ech35 {
namespace {

class StoreUtilityLibrary final : public UtilityLibrary {
 public:
  explicit StoreUtilityLibrary(Database& db) : db_(db) {}
  std::string LEERVSV(std::string_view, uint8_t, OptText, OptText, OptText deflt, OptText, OptText) override {
    return deflt ? std::string(*deflt) : std::string();
  }
  std::string FNSQLFMT(std::string_view text) override {
    std::string out = "'";
    for (char c : text) {
      if (c == '\'') out += '\'';
      out += c;
    }
    return out + "'";
  }
  std::string MONTOESC(double, OptText) override { return {}; }
  std::string VARCPTVGEN(std::string_view, std::string_view, std::string_view, uint8_t) override { return {}; }

 private:
  [[maybe_unused]] Database& db_;
};

}  // namespace

std::unique_ptr<UtilityLibrary> make_utility_library(Database& db) {
  return std::make_unique<StoreUtilityLibrary>(db);
}

}  // namespace ech35
