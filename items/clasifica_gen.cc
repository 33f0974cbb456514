// CLASIFICA_GEN: the classification rule when GLO:TP_APLICACION is not "1".
#include "items/rules.h"
#include "state/run_state.h"

namespace ech35 {
namespace {

// The rows exclude one another: an item matches at most one. Any other
// combination (a blank concept included) has no effect.
constexpr ClassRow kGenRows[] = {
    // name  nature kind class    group    digit    effect
    {"G1", "DB", "N", nullptr, nullptr, nullptr, Effect::Line},
    {"G2", "DB", "C", "O", nullptr, nullptr, Effect::AddValor},
    {"G3", "DB", "C", "A", nullptr, nullptr, Effect::Iva},
    {"G4", "CR", "C", "R", nullptr, nullptr, Effect::AddRetefuente},
    {"G5", "CR", "N", nullptr, nullptr, nullptr, Effect::AddDeducir},
};

}  // namespace

void Run::CLASIFICA_GEN() { classify(*this, kGenRows, /*first_only=*/true); }

}  // namespace ech35
