#include "app/commands.h"

namespace ech35::app {

void add_page_commands(CLI::App&, int*) {}

}  // namespace ech35::app
