// Output destinations.
#include "run/run.h"

namespace ech35 {

void Run::DestinoImpresora() {}
void Run::CrearMarcador() {}
void Run::AparienciaReporte() {}
void Run::EntregarPaginas() {}
void Run::CerrarMarcador() {}

}  // namespace ech35
