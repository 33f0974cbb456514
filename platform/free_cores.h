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
// (0: none), and the cores other runs have claimed (CoreClaims below): they
// count as busy when the kernel's counts see fewer, as they do when runs
// start together.
unsigned free_cores(unsigned allowed, std::string_view loadavg, long online, unsigned quota = 0,
                    unsigned claimed = 0);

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

// The cores the runs of one machine (and user) keep busy, told to each other
// through a file they all lock: runs started together cannot see each other
// in the kernel's counts (none of them is busy yet), so that each would
// take every core. Each run locks a range of the file as long as the cores
// it claims (an open file description's lock: the kernel drops it when the
// run ends, however it ends); a run counts the others' ranges and claims
// its own while it holds the file's first byte, so that two runs starting
// at once take turns. Without the file (it cannot be made, or is not this
// user's own) nothing is claimed and nothing counted.
class CoreClaims {
 public:
  // A run keeps about this many cores busy whatever its budget: its own
  // thread and the one that makes the PDF's pages; reading ahead and the
  // summary mostly wait.
  static constexpr unsigned kBusiest = 2;

  // The file at path; the default one is /tmp/ech35-cores-UID.
  explicit CoreClaims(const std::string& path = default_path());
  ~CoreClaims();
  CoreClaims(const CoreClaims&) = delete;
  CoreClaims& operator=(const CoreClaims&) = delete;

  // The budget: given when not 0, else the cores free for a run on allowed
  // CPUs (free_cores) with the others' claims counted busy. The run claims
  // kBusiest of it at most, until this object goes or claims anew.
  unsigned Claim(unsigned given, unsigned allowed);
  // The cores the others claim now (0 without the file).
  unsigned Others() const;
  unsigned claimed() const { return claimed_; }

  static std::string default_path();

 private:
  int fd_ = -1;
  unsigned claimed_ = 0;
};

// The run's claim (CoreClaims::Claim), held until the process ends or
// claims anew.
unsigned claim_run_cores(unsigned given, unsigned allowed);

}  // namespace ech35
