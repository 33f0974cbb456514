#include "app/commands.h"

namespace ech35::app {

void add_print_command(CLI::App&, int*) {}

}  // namespace ech35::app
