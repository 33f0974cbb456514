#include "host/utility/parameter_store.h"

#include "base/text.h"
#include "host/db/database.h"

namespace ech35 {
namespace {

constexpr const char* kSelect = "SELECT VALOR FROM VSV WHERE CIA = ? AND NOMBRE = ?";

}  // namespace

std::optional<std::string> ParameterStore::stored(std::string_view company, std::string_view name, Status* status) {
  auto c = db_.Query(kSelect, {std::string(rtrim(company)), std::string(rtrim(name))});
  if (c->Next()) {
    // A NULL value counts as no value.
    if (c->IsNull(0)) return std::nullopt;
    return c->Text(0);
  }
  if (status && !c->LastError().ok()) *status = c->LastError();
  return std::nullopt;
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
  return db_.Execute(
      "INSERT INTO VSV (CIA, NOMBRE, VALOR) VALUES (?, ?, ?) "
      "ON CONFLICT (CIA, NOMBRE) DO UPDATE SET VALOR = excluded.VALOR",
      {std::string(rtrim(company)), std::string(rtrim(name)), std::string(value)});
}

Status ParameterStore::unset(std::string_view company, std::string_view name, bool* removed) {
  Status st;
  const bool had = stored(company, name, &st).has_value();
  if (!st.ok()) return st;
  if (removed) *removed = had;
  return db_.Execute("DELETE FROM VSV WHERE CIA = ? AND NOMBRE = ?",
                     {std::string(rtrim(company)), std::string(rtrim(name))});
}

}  // namespace ech35
