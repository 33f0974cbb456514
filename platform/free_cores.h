// The cores a machine has free for a run that is not told how many to use.
#pragma once

#include <string_view>

namespace ech35 {

// The CPUs the process may run on (allowed), less the threads already
// runnable on the machine besides the caller, at least one. The count of
// runnable threads is the kernel's of the moment (/proc/loadavg), so that
// runs started together share the cores instead of each taking all of
// them. allowed when the count cannot be read.
unsigned free_cores(unsigned allowed);

// The same from /proc/loadavg's text and the CPUs online.
unsigned free_cores(unsigned allowed, std::string_view loadavg, long online);

}  // namespace ech35
