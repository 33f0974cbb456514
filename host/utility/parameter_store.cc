/*
 * Answers parameter reads from table VSV, with one query per value or, after ReadAll, from a map
 * kept in memory. lookup decides which companies to ask and in what order, and goes through
 * stored, which picks the map or the database. set and unset drop the map before they write, so
 * later reads query the table until ReadAll runs again.
 */
#include "host/utility/parameter_store.h"

#include "base/text.h"
#include "host/db/database.h"

namespace ech35 {
namespace {

constexpr const char* kSelect = "SELECT VALOR FROM VSV WHERE CIA = ? AND NOMBRE = ?";

}  // namespace

std::optional<std::string> ParameterStore::stored(std::string_view company, std::string_view name, Status* status) {
  company = rtrim(company);
  name = rtrim(name);
  // The kept map is complete for its company and for all companies, so a name missing from it has
  // no value and needs no query.
  if (all_of_ && (company == *all_of_ || company.empty())) {
    auto it = all_.find({std::string(company), std::string(name)});
    return it == all_.end() ? std::nullopt : it->second;
  }
  auto c = db_.Query(kSelect, {std::string(company), std::string(name)});
  if (c->Next()) {
    // A NULL value counts as no value.
    if (c->IsNull(0)) return std::nullopt;
    return c->Text(0);
  }
  // Next gives false both at the end and on a failure; LastError tells them apart. On a plain miss
  // status stays untouched.
  if (status && !c->LastError().ok()) *status = c->LastError();
  return std::nullopt;
}

void ParameterStore::ReadAll(std::string_view company) {
  company = rtrim(company);
  all_of_.reset();
  all_.clear();
  auto c = db_.Query("SELECT CIA, NOMBRE, VALOR FROM VSV WHERE CIA = ? OR CIA = ?", {std::string(company), std::string()});
  // Collected aside, so a read that breaks off midway leaves no partial map to answer from.
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> all;
  while (c->Next())
    all.emplace(std::pair{c->Text(0), c->Text(1)}, c->IsNull(2) ? std::nullopt : std::optional<std::string>(c->Text(2)));
  if (!c->LastError().ok()) return;
  all_ = std::move(all);
  all_of_ = std::string(company);
}

std::optional<ParamValue> ParameterStore::lookup(std::string_view company, std::string_view name, int flag,
                                                Status* status) {
  company = rtrim(company);
  Status st;
  if (flag != 0 && !company.empty()) {
    if (auto v = stored(company, name, &st)) return ParamValue{std::move(*v), ParamSource::Company};
  }
  // After a failed read of the company's own value, the value for all
  // companies is no answer.
  if (st.ok()) {
    if (auto v = stored("", name, &st)) return ParamValue{std::move(*v), ParamSource::AllCompanies};
  }
  if (status != nullptr && !st.ok()) *status = st;
  return std::nullopt;
}

Status ParameterStore::set(std::string_view company, std::string_view name, std::string_view value) {
  all_of_.reset();
  all_.clear();
  return db_.Execute(
      "INSERT INTO VSV (CIA, NOMBRE, VALOR) VALUES (?, ?, ?) "
      "ON CONFLICT (CIA, NOMBRE) DO UPDATE SET VALOR = excluded.VALOR",
      {std::string(rtrim(company)), std::string(rtrim(name)), std::string(value)});
}

Status ParameterStore::unset(std::string_view company, std::string_view name, bool* removed) {
  Status st;
  // Asked before the delete, while the row is still there; if this read fails, nothing is deleted.
  const bool had = stored(company, name, &st).has_value();
  if (!st.ok()) return st;
  if (removed) *removed = had;
  all_of_.reset();
  all_.clear();
  return db_.Execute("DELETE FROM VSV WHERE CIA = ? AND NOMBRE = ?",
                     {std::string(rtrim(company)), std::string(rtrim(name))});
}

}  // namespace ech35
