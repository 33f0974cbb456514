#include "app/commands.h"

namespace ech35::app {

void add_param_commands(CLI::App&, int*) {}

}  // namespace ech35::app
