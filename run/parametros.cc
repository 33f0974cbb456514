// Company parameters: the 52 reads of the run and the five header texts
// composed from them.
#include <string>

#include "host/globals.h"
#include "host/utility.h"
#include "run/company_parameters.h"
#include "state/run_state.h"

namespace ech35 {

void Run::LeerParametros() {
  // In table order: "Fct:Empresa" comes before "Fct:Mensaje1", whose default
  // is composed from the value read for it.
  for (const CompanyParameter& p : run_parameters()) {
    const std::string deflt = company_parameter_default(p, GLO.EMPRESA.view(), GLO.NIT.view(), LOC.EMPRESA.view());
    const std::string value = utl.LEERVSV(p.name, p.flag, p.description, p.type, deflt, std::nullopt, std::nullopt);
    // A store that cannot be read is no blank company: nothing is printed.
    if (const std::string e = utl.Error(); !e.empty()) return ReadFailed(e);
    p.store(*this, value);
  }

  LOC.NITT = "NIT: " + LOC.NIT.str();
  LOC.DIRECCIONT = "DIRECION: " + LOC.DIRECCION.str();
  // The fax as stored: its padding falls after the visible text.
  LOC.TELEFONOT = "TELEFONO: " + LOC.TELEFONO.str() + " FAX: " + std::string(LOC.FAX.view());
  LOC.CIUDADT = LOC.CIUDAD.trimmed();
  LOC.WEBT = LOC.WEB.trimmed();
}

}  // namespace ech35
