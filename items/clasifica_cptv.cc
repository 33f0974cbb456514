// CLASIFICA_CPTV: the classification rule when GLO:TP_APLICACION is "1".
#include "items/rules.h"
#include "state/run_state.h"

namespace ech35 {
namespace {

// Every matching row applies, in this order, so one item may feed several
// amounts. Any other combination (a blank concept included) has no effect.
constexpr ClassRow kCptvRows[] = {
    // name  nature kind     class    group    digit    effect
    {"D1", "DB", nullptr, "V", nullptr, nullptr, Effect::AddReteiva},
    {"D2", "DB", nullptr, "R", nullptr, nullptr, Effect::SubRetefuente},
    {"D3", "DB", nullptr, "E", nullptr, nullptr, Effect::AddRetecree},
    {"D4", "DB", "C", "O", "NO", "1", Effect::AddDeducir},
    {"D5", "DB", "N", nullptr, "IN", nullptr, Effect::Agrupa},
    {"C1", "CR", "N", nullptr, "IN", nullptr, Effect::Agrupa},
    {"C2", "CR", "C", "O", "IN", "3", Effect::SetAiu},
    {"C3", "CR", "C", "O", "IN", nullptr, Effect::AddValor},
    {"C4", "CR", "C", "R", "NO", "3", Effect::SubRetefuente},
    {"C5", "CR", nullptr, "E", nullptr, nullptr, Effect::SubRetecree},
    {"C6", "CR", "C", "A", "NO", "7|1", Effect::Iva},
};

}  // namespace

void Run::CLASIFICA_CPTV() { classify(*this, kCptvRows, /*first_only=*/false); }

}  // namespace ech35
