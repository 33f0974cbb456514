// The host's utility library: parameters, SQL literals, amounts in words and
// concept variables. All texts are Windows-1252.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ech35 {

class Database;

using OptText = std::optional<std::string_view>;  // an optional argument; nullopt = omitted

class UtilityLibrary {
 public:
  virtual ~UtilityLibrary() = default;
  // LEERVSV: the value of a parameter for the company in GLO:CIAUSR.
  //   flag 1 (any value but 0): the company's own value first, then the value
  //          for all companies;
  //   flag 0: the value for all companies only.
  // When neither is stored, the default passed (or "" when omitted). The value
  // is returned as stored, not cut, not checked against the type word. The
  // description and the type word are not kept by the store (the module's own
  // list of parameters holds them); the sixth and seventh texts are ignored.
  // A read only reads the store; a read that fails gives the default and
  // leaves its cause in Error().
  virtual std::string LEERVSV(std::string_view name, uint8_t flag, OptText description = std::nullopt,
                              OptText type = std::nullopt, OptText deflt = std::nullopt,
                              OptText opt6 = std::nullopt, OptText opt7 = std::nullopt) = 0;
  // FNSQLFMT: the text as one SQL literal that stands for exactly that text
  // (see host/utility/fnsqlfmt.h for the form).
  virtual std::string FNSQLFMT(std::string_view text) = 0;
  // MONTOESC: the amount in Spanish words (see host/utility/montoesc.h for the
  // wording). The optional text is ignored.
  virtual std::string MONTOESC(double amount, OptText opt = std::nullopt) = 0;
  // VARCPTVGEN: the value of a concept variable from CVRV by (variable,
  // concept, key), trailing blanks of the three ignored, as text; "" when none
  // is stored (or the value is NULL). The flag is ignored. A read that fails
  // gives "" and leaves its cause in Error().
  virtual std::string VARCPTVGEN(std::string_view variable, std::string_view concepto,
                                 std::string_view clave, uint8_t flag) = 0;
  // Why the last LEERVSV or VARCPTVGEN could not read the database (UTF-8);
  // empty when it could. The caller tests it at once: the next call resets it.
  virtual std::string Error() const { return {}; }
};

// The library over the parameter store (table VSV) and the concept-variable
// values (table CVRV) of db. It only reads. one_snapshot: db stays one
// snapshot for the library's life (a run), so the company's parameters are
// read all at once (ParameterStore::ReadAll).
std::unique_ptr<UtilityLibrary> make_utility_library(Database& db, bool one_snapshot = false);

}  // namespace ech35
