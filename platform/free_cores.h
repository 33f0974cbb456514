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
// (0: none), shared with the other runs there are (RunCount below): the
// free cores over the runs, this one among them, rounded (at least one).
unsigned free_cores(unsigned allowed, std::string_view loadavg, long online, unsigned quota = 0,
                    unsigned other_runs = 0);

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

// The runs of one machine (and user), told to each other through a file
// they all lock: runs started together cannot see each other in the
// kernel's counts (none of them is busy yet), so that each would take every
// core. Each run locks a byte of the file of its own (an open file
// description's lock: the kernel drops it when the run ends, however it
// ends); a run counts the others' bytes and locks its own while it holds
// the file's first byte, so that two runs starting at once take turns (a
// turn held for long, by a run stopped in the middle of it, is not waited
// for). Without the file (it cannot be made, or is not this user's own) no
// run is counted.
class RunCount {
 public:
  // The file at path; the default one is /tmp/ech35-runs-UID.
  explicit RunCount(const std::string& path = default_path());
  ~RunCount();
  RunCount(const RunCount&) = delete;
  RunCount& operator=(const RunCount&) = delete;

  // Counts this run among the runs there are (until this object goes) and
  // tells its budget: given when not 0, else the cores free for a run on
  // allowed CPUs shared with the others (free_cores).
  unsigned Join(unsigned given, unsigned allowed);
  // The other runs there are now (0 without the file).
  unsigned Others() const;
  bool counted() const { return at_ > 0; }

  static std::string default_path();

 private:
  int fd_ = -1;
  long at_ = 0;  // the byte locked, 0 before Join
};

// The budget of this process's run (RunCount::Join), counted among the
// machine's runs until the process ends.
unsigned join_runs(unsigned given, unsigned allowed);

}  // namespace ech35
