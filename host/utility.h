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
  // The value of a parameter of the company in GLO:CIAUSR; the default when the
  // store has none. flag 1: the company's own value first, then the value for
  // all companies; flag 0: the value for all companies only.
  virtual std::string LEERVSV(std::string_view name, uint8_t flag, OptText description = std::nullopt,
                              OptText type = std::nullopt, OptText deflt = std::nullopt,
                              OptText opt6 = std::nullopt, OptText opt7 = std::nullopt) = 0;
  // The text as one SQL literal that stands for exactly that text.
  virtual std::string FNSQLFMT(std::string_view text) = 0;
  // The amount in Spanish words.
  virtual std::string MONTOESC(double amount, OptText opt = std::nullopt) = 0;
  // The value of a concept variable, as text ("" when none is stored).
  virtual std::string VARCPTVGEN(std::string_view variable, std::string_view concepto,
                                 std::string_view clave, uint8_t flag) = 0;
};

// The library over the parameter store (table VSV) and the concept-variable
// values (table CVRV) of db. It only reads.
std::unique_ptr<UtilityLibrary> make_utility_library(Database& db);

}  // namespace ech35
