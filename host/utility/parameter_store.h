// The parameter store of the utility library: table VSV, one row per
// (company, name). The company "" holds the value for all companies.
//
// Texts cross this interface in UTF-8, as the database holds them. Company
// codes and names are compared as the host compares codes: trailing blanks
// are ignored (they are removed before they reach the database), everything
// else counts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/status.h"

namespace ech35 {

class Database;

// Where a parameter's value comes from.
enum class ParamSource { Company, AllCompanies, Default };

struct ParamValue {
  std::string value;  // UTF-8
  ParamSource source = ParamSource::Default;
};

class ParameterStore {
 public:
  explicit ParameterStore(Database& db) : db_(db) {}

  // The value that applies to company for a read with the given flag:
  //   flag 0        the value for all companies only;
  //   any other     the company's own value first, then the value for all
  //                 companies (a blank company has no values of its own).
  // nullopt when neither is stored; the caller then uses its default. A read
  // that fails gives nullopt too, and sets *status when given.
  std::optional<ParamValue> lookup(std::string_view company, std::string_view name, int flag,
                                   Status* status = nullptr);

  // The value stored for exactly this company ("" = all companies), if any.
  // A read error sets *status when given.
  std::optional<std::string> stored(std::string_view company, std::string_view name, Status* status = nullptr);

  // Reads every value of company and of all companies in one statement, and
  // answers lookup and stored for those two from what it read: for a
  // database that stays one snapshot for as long as the store is used (a
  // run), where a value read later is the value read now. When the read
  // fails nothing is kept, and each value is read on its own as before.
  // What set and unset write drops what ReadAll kept.
  void ReadAll(std::string_view company);

  // Stores value for the company ("" = all companies), replacing an old one.
  Status set(std::string_view company, std::string_view name, std::string_view value);
  // Removes the company's value; *removed tells whether there was one.
  Status unset(std::string_view company, std::string_view name, bool* removed = nullptr);

 private:
  Database& db_;
  std::optional<std::string> all_of_;
  // By company and name: the value, none for a NULL.
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> all_;
};

}  // namespace ech35
