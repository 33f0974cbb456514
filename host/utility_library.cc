// The utility library over the database: LEERVSV on the parameter store
// (table VSV), VARCPTVGEN on the concept-variable values (table CVRV). It
// only reads. Texts are converted between the module's Windows-1252 and the
// database's UTF-8 here.
#include "host/utility.h"

#include "base/cp1252.h"
#include "base/text.h"
#include "host/db/database.h"
#include "host/globals.h"
#include "host/utility/fnsqlfmt.h"
#include "host/utility/montoesc.h"
#include "host/utility/parameter_store.h"

namespace ech35 {
namespace {

class StoreUtilityLibrary final : public UtilityLibrary {
 public:
  StoreUtilityLibrary(Database& db, bool one_snapshot) : db_(db), store_(db), one_snapshot_(one_snapshot) {}

  std::string LEERVSV(std::string_view name, uint8_t flag, OptText, OptText, OptText deflt, OptText,
                      OptText) override {
    error_.clear();
    Status st;
    const std::string company = to_utf8(GLO.CIAUSR.view());
    // The company's parameters read all at once: a run asks for some thirty
    // one after the other, each a round trip to a server.
    if (one_snapshot_ && read_all_of_ != rtrim(company)) {
      read_all_of_ = std::string(rtrim(company));
      store_.ReadAll(company);
    }
    if (auto v = store_.lookup(company, to_utf8(name), flag, &st)) return from_utf8(v->value);
    if (!st.ok()) error_ = "VSV: " + st.message();
    return deflt ? std::string(*deflt) : std::string();
  }

  std::string FNSQLFMT(std::string_view text) override { return fnsqlfmt(text); }

  std::string MONTOESC(double amount, OptText) override { return montoesc(amount); }

  std::string VARCPTVGEN(std::string_view variable, std::string_view concepto, std::string_view clave,
                         uint8_t) override {
    auto c = db_.Query("SELECT VALOR FROM CVRV WHERE VARIABLE = ? AND CONCEPTO = ? AND CLAVE = ?",
                       {to_utf8(rtrim(variable)), to_utf8(rtrim(concepto)), to_utf8(rtrim(clave))});
    error_.clear();
    if (!c->Next()) {
      if (!c->LastError().ok()) error_ = "CVRV: " + c->LastError().message();
      return {};
    }
    return from_utf8(c->Text(0));  // NULL reads as ""
  }

  std::string Error() const override { return error_; }

 private:
  Database& db_;
  ParameterStore store_;
  bool one_snapshot_;
  std::optional<std::string> read_all_of_;  // the company ReadAll was asked for last
  std::string error_;
};

}  // namespace

std::unique_ptr<UtilityLibrary> make_utility_library(Database& db, bool one_snapshot) {
  return std::make_unique<StoreUtilityLibrary>(db, one_snapshot);
}

}  // namespace ech35
