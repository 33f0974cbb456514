// The cores a machine has free for a run that is not told how many to use.
#pragma once

#include <string_view>

namespace ech35 {

// The CPUs the process may run on (allowed), less the threads already
// runnable on the machine besides the caller, at least one. Runnable is the
// kernel's count (/proc/loadavg): the lesser of the count of the moment and
// the last minute's average, so that a burst does not leave a run on one
// core, and runs started together on a machine that was busy share its
// cores instead of each taking all of them. allowed when the count cannot
// be read.
unsigned free_cores(unsigned allowed);

// The same from /proc/loadavg's text and the CPUs online.
unsigned free_cores(unsigned allowed, std::string_view loadavg, long online);

}  // namespace ech35
