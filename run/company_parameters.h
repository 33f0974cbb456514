// The company parameters the module reads through LEERVSV: the 52 of the run,
// in reading order, then "Rpt:logo" and "Rpt:logo1", read for every invoice by
// the invoice assembly. One table serves the run (ReadCompanyParameters) and the
// ech35 param command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ech35 {

class Run;

// How the default passed with a parameter is made.
enum class DefaultKind : uint8_t {
  Literal,   // default_text as it is ("" for the empty default)
  Empresa,   // GLO:EMPRESA without trailing blanks
  Nit,       // GLO:NIT without trailing blanks
  Mensaje1,  // default_text, then LOC:EMPRESA without trailing blanks, then "."
  Omitted,   // no default passed (nor description nor type word)
};

struct CompanyParameter {
  const char* name;         // "Fct:Resolucion"
  uint8_t flag;             // passed to LEERVSV
  const char* description;  // Windows-1252; nullptr when omitted
  const char* type;         // "Alfanumerica" or "Numerica"; nullptr when omitted
  DefaultKind default_kind;
  const char* default_text;  // Windows-1252 (see DefaultKind)
  size_t length;             // characters the destination keeps; 0 for the IVA factor
  const char* destination;   // "LOC:RESOLUCION", for people
  // Stores the value read into the run; nullptr for the parameters read by
  // another part of the run.
  void (*store)(Run& run, std::string_view value);

  bool numeric() const;  // type word "Numerica"
};

// Every parameter the module reads, run parameters first.
std::span<const CompanyParameter> company_parameters();
// The first 52: those ReadCompanyParameters reads, in its order.
inline constexpr size_t kRunParameterCount = 52;
std::span<const CompanyParameter> run_parameters();

// The parameter of that name (exact, trailing blanks ignored), or nullptr.
const CompanyParameter* find_company_parameter(std::string_view name);

// The default passed with p (Windows-1252, trailing blanks of composed
// defaults removed). empresa, nit: GLO:EMPRESA and GLO:NIT; loc_empresa: the
// value read for "Fct:Empresa" (LOC:EMPRESA).
std::string company_parameter_default(const CompanyParameter& p, std::string_view empresa, std::string_view nit,
                                      std::string_view loc_empresa);

// FACTOR_IVA from the text of "Fct:FactIVA": the number divided by 10000 in
// decimal arithmetic ("1000" -> 0.10, "1900" -> 0.19, "0" -> 0). A text that
// does not read as a number (empty included) counts as no value: it gives what
// the default "1000" gives, 0.10, just as when nothing is stored.
double factor_iva(std::string_view text);

}  // namespace ech35
