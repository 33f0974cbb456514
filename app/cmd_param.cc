// ech35 param list|get|set|unset: the company parameters the module reads, and
// their values in the parameter store. Texts on the terminal and in the store
// are UTF-8; the module's own texts (defaults, descriptions) are Windows-1252.
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "app/commands.h"
#include "base/i18n.h"
#include "base/cp1252.h"
#include "base/decimal.h"
#include "base/text.h"
#include "host/request.h"
#include "host/utility/parameter_store.h"
#include "run/company_parameters.h"

namespace ech35::app {
namespace {

// GLO:CIAUSR holds up to 20 characters.
constexpr size_t kCompanyLength = 20;

// One object serves the four param commands, and each reads the fields it needs. An empty company
// stands for all companies.
struct ParamOptions {
  std::string db;
  std::string company;
  std::string name;
  std::string value;
};

// The company code without trailing blanks, so that "01 " and "01" name the same values in the
// store. Blanks alone come out empty and so mean all companies.
std::string company_of(const ParamOptions& o) {
  std::string c(rtrim(o.company));
  // Measured in Windows-1252, one byte per character: an Ñ counts as 1 here, though it takes 2
  // bytes in UTF-8.
  if (from_utf8(c).size() > kCompanyLength)
    throw UsageError{trf("company code \"{}\" is longer than {} characters", shown_text(c), kCompanyLength)};
  return c;
}

// Finds the parameter or throws with the nearest known name as a hint. Callers do this before they
// open the database, so a mistyped name is reported whatever state the database is in. Names are
// compared in Windows-1252 but offered to the user in UTF-8.
const CompanyParameter& parameter_of(const std::string& name) {
  const CompanyParameter* p = find_company_parameter(from_utf8(name));
  if (!p) {
    std::vector<std::string> names;
    for (const CompanyParameter& c : company_parameters()) names.push_back(to_utf8(c.name));
    const std::string near = nearest_word(name, names);
    throw UsageError{trf("unknown parameter \"{}\"{}; \"ech35 param list\" shows the parameters the module reads",
                         shown_text(name), near.empty() ? std::string() : trf(" (did you mean {}?)", near))};
  }
  return *p;
}

std::string where(const std::string& company) {
  return company.empty() ? std::string(tr("all companies")) : trf("company \"{}\"", company);
}

// Default leaves the switch and shares the last return, which also covers a value outside the
// enum.
std::string source_text(ParamSource s, const std::string& company) {
  switch (s) {
    case ParamSource::Company: return where(company);
    case ParamSource::AllCompanies: return tr("all companies");
    case ParamSource::Default: break;
  }
  return tr("default");
}

// The default as the run would pass it, in UTF-8; nullopt when it comes from
// the request (GLO:EMPRESA, GLO:NIT), which a tool does not know.
std::optional<std::string> default_text(const CompanyParameter& p, ParameterStore& store, const std::string& company) {
  if (p.default_kind == DefaultKind::Empresa || p.default_kind == DefaultKind::Nit) return std::nullopt;
  std::string loc_empresa;
  // This default is built from another parameter, so that one is worked out first, with the same
  // company and its own flag. The store gives UTF-8 and has to be converted, while
  // company_parameter_default gives Windows-1252 already; the result is turned into UTF-8 once, at
  // the end.
  if (p.default_kind == DefaultKind::Mensaje1) {
    // LOC:EMPRESA: the value the run reads for "Fct:Empresa" just before.
    const CompanyParameter& e = parameter_of("Fct:Empresa");
    auto v = store.lookup(company, e.name, e.flag);
    String<100> kept = v ? from_utf8(v->value) : company_parameter_default(e, "", "", "");
    loc_empresa = kept.str();
  }
  return to_utf8(company_parameter_default(p, "", "", loc_empresa));
}

// The kinds that have no fixed text are named in words; only the others show d, in quotes.
std::string describe_default(const CompanyParameter& p, const std::optional<std::string>& d) {
  if (p.default_kind == DefaultKind::Empresa) return tr("GLO:EMPRESA of the request, trailing blanks removed");
  if (p.default_kind == DefaultKind::Nit) return tr("GLO:NIT of the request, trailing blanks removed");
  if (p.default_kind == DefaultKind::Omitted) return tr("none passed (\"\")");
  return fmt::format("\"{}\"", d.value_or(""));
}

// The text is gathered whole and printed at the end, so a read error halfway leaves no partial
// list on stdout.
void list(const ParamOptions& o) {
  const std::string company = company_of(o);
  auto db = open_db(o.db, false, {"VSV"});
  ParameterStore store(*db);
  std::string out;
  for (const CompanyParameter& p : company_parameters()) {
    const auto deflt = default_text(p, store, company);
    Status st;
    // Reads the store as the run does, and tells read errors apart from no value.
    store.stored("", p.name, &st);
    if (!st.ok()) throw CommandError{trf("cannot read the parameter store: {}", st.message())};
    // The flag decides where lookup searches: with 1 the company's value comes before the one for
    // all companies, with 0 only the latter counts. No value at all means that the default
    // applies.
    const auto v = store.lookup(company, p.name, p.flag);

    out += fmt::format("{}  {}\n", p.name, p.description ? to_utf8(p.description) : tr("(no description passed)"));
    out += trf("  type {}, flag {} ({}), kept in {}", p.type ? p.type : tr("(none passed)"), p.flag,
               p.flag ? tr("company first, then all companies") : tr("all companies only"), p.destination);
    if (p.length > 0) out += trf(" ({} characters)", p.length);
    out += "\n";
    out += trf("  default: {}\n", describe_default(p, deflt));
    if (v)
      out += trf("  value:   \"{}\"  [{}]\n", v->value, source_text(v->source, company));
    else
      out += trf("  value:   {}  [default]\n", deflt ? "\"" + *deflt + "\"" : std::string(tr("the default")));
    // set refuses to store such a value, but the table may hold one all the same. Without the
    // note, a user who sees it in the table would not know why the run ignores it.
    if (p.flag == 0 && !company.empty()) {
      if (auto own = store.stored(company, p.name))
        out += trf("  note:    the value \"{}\" stored for {} is not read: this parameter is read for all "
                   "companies only\n",
                           *own, where(company));
    }
  }
  std::fputs(out.c_str(), stdout);
}

// stdout carries the value alone and stderr says where it comes from, so a script can capture the
// one without the other.
void get(const ParamOptions& o) {
  const std::string company = company_of(o);
  const CompanyParameter& p = parameter_of(o.name);
  auto db = open_db(o.db, false, {"VSV"});
  ParameterStore store(*db);
  Status st;
  // The value read here is dropped; the call is made for its Status, because lookup returns only a
  // value or nothing and a failed read would look like a missing value.
  store.stored("", p.name, &st);
  if (!st.ok()) throw CommandError{trf("cannot read the parameter store: {}", st.message())};
  if (auto v = store.lookup(company, p.name, p.flag)) {
    std::printf("%s\n", v->value.c_str());
    // stdout may be buffered when it is not a terminal; flushing it first keeps the value ahead of
    // its source when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "(%s)\n", source_text(v->source, company).c_str());
    return;
  }
  const auto deflt = default_text(p, store, company);
  // Nothing is printed on stdout when the default comes from the request; stderr then names the
  // field, and the command still succeeds.
  if (deflt) std::printf("%s\n", deflt->c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", trf("(no value stored; default: {})", describe_default(p, deflt)).c_str());
}

// All checks on the name, the company and the value come before the database is opened, so a
// refused value touches nothing.
void set(const ParamOptions& o) {
  const std::string company = company_of(o);
  const CompanyParameter& p = parameter_of(o.name);
  // A value stored under a company would never be read for a parameter with flag 0, so it is
  // refused instead of being stored to no effect.
  if (p.flag == 0 && !company.empty())
    throw UsageError{trf("{} is read for all companies only; set it without --company", p.name)};
  const std::string value = from_utf8(o.value);
  // The round trip gives back the same text only if Windows-1252 has every character: "€" and "ñ"
  // pass, a Greek "Ω" does not.
  if (to_utf8(value) != o.value)
    throw UsageError{trf("the value of {} holds characters that Windows-1252 cannot write", p.name)};
  if (p.numeric() && !decimal_from_text(value))
    throw UsageError{trf("{} holds a number (type Numerica): \"{}\" does not read as a number", p.name,
                         shown_text(o.value))};
  auto db = open_db(o.db, false, {"VSV"});
  ParameterStore store(*db);
  // The store receives the UTF-8 text as typed; the Windows-1252 copy serves the checks and the
  // length below.
  if (Status st = store.set(company, p.name, o.value); !st.ok())
    throw CommandError{trf("cannot store the value: {}", st.message())};
  std::printf("%s\n", trf("{} set for {}", p.name, where(company)).c_str());
  std::fflush(stdout);
  // A long value is stored whole and only noted: with length 30, a value of 35 characters is kept
  // in full, and the note says that the invoice uses the first 30. A length of 0 gives no note.
  if (p.length > 0 && value.size() > p.length)
    std::fprintf(stderr, "%s\n", trf("note: the invoice keeps the first {} characters of {}", p.length, p.name).c_str());
}

// Unlike set, this accepts a company for a parameter read for all companies only, so the unread
// value that the list points out can be removed. Removing a value that is not there is no error;
// only the message differs.
void unset(const ParamOptions& o) {
  const std::string company = company_of(o);
  const CompanyParameter& p = parameter_of(o.name);
  auto db = open_db(o.db, false, {"VSV"});
  ParameterStore store(*db);
  bool removed = false;
  if (Status st = store.unset(company, p.name, &removed); !st.ok())
    throw CommandError{trf("cannot remove the value: {}", st.message())};
  if (removed)
    std::printf("%s\n", trf("{} removed for {}", p.name, where(company)).c_str());
  else
    std::printf("%s\n", trf("{} had no value for {}", p.name, where(company)).c_str());
}

}  // namespace

void add_param_commands(CLI::App& app, int* status) {
  auto* param = app.add_subcommand("param", tr("company parameters: list, get, set, unset"));
  // Exactly one action must be named, which is also why the four can share one set of options.
  param->require_subcommand(1);
  auto opts = std::make_shared<ParamOptions>();

  // The helper itself captures by reference, as it is used only inside this function. The callback
  // it registers outlives the function and so copies the shared pointer, the status pointer and
  // the action.
  auto add = [&](const char* name, const char* help, void (*action)(const ParamOptions&)) {
    auto* cmd = param->add_subcommand(name, help);
    add_db_option(cmd, &opts->db);
    cmd->add_option("--company", opts->company, tr("company code (GLO:CIAUSR) [default: all companies]"));
    cmd->callback([opts, status, action] {
      action(*opts);
      *status = kExitOk;
    });
    // Returned so that the caller can add the positional arguments, which differ by command.
    return cmd;
  };

  add("list", tr("every parameter the module reads, with its value and where the value comes from"), list);
  add("get", tr("the value of a parameter"), get)->add_option("NAME", opts->name, tr("parameter name"))->required();
  auto* s = add("set", tr("store a value"), set);
  // Positional arguments are filled in the order they are added, so NAME has to come before VALUE.
  s->add_option("NAME", opts->name, tr("parameter name"))->required();
  s->add_option("VALUE", opts->value, tr("the value (UTF-8)"))->required();
  add("unset", tr("remove a stored value"), unset)->add_option("NAME", opts->name, tr("parameter name"))->required();
}

}  // namespace ech35::app
