// The cores a machine has free for a run that is not told how many to use.
#pragma once

#include <string>
#include <string_view>

namespace ech35 {

// The CPUs the process may run on (allowed), at most the cores its CPU
// quota grants (cgroup_quota_cores: a container's CPU limit is a quota, not
// a set of CPUs), less the threads already
// runnable on the machine besides the caller, at least one. Runnable is the
// kernel's count (/proc/loadavg): the lesser of the count of the moment and
// the last minute's average, so that a burst does not leave a run on one
// core, and runs started together on a machine that was busy share its
// cores instead of each taking all of them. allowed when the count cannot
// be read.
unsigned free_cores(unsigned allowed);

// The same from /proc/loadavg's text, the CPUs online and the quota's cores
// (0: none).
unsigned free_cores(unsigned allowed, std::string_view loadavg, long online, unsigned quota = 0);

// The cores a CPU quota of QUOTA microseconds in every PERIOD grants, from
// "QUOTA PERIOD" (cgroup v2's cpu.max, or v1's cpu.cfs_quota_us and
// cpu.cfs_period_us put together so), rounded up: 0 for no quota ("max",
// -1) or text that is not one.
unsigned quota_cores(std::string_view quota_period);

// The least quota of the process's cgroup and those above it (v2, or v1's
// cpu controller), in cores; 0 when there is none or it cannot be read.
unsigned cgroup_quota_cores();
// The same from /proc/self/cgroup's lines and where the cgroups are mounted.
unsigned cgroup_quota_cores(std::string_view lines, const std::string& root);

}  // namespace ech35
