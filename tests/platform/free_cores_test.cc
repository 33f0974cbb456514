// The cores a run takes by default: the CPUs it may run on, less what the
// machine is running now and was running of late, whichever is less, or
// less what the other runs claim when that is more.
#include "platform/free_cores.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace ech35 {
namespace {

TEST(FreeCores, TheAllowedCpusLessTheThreadsRunningElsewhere) {
  struct Case {
    unsigned allowed;
    std::string loadavg;
    long online;
    unsigned expected;
  } cases[] = {
      {15, "0.52 0.58 0.59 1/467 12345\n", 15, 15},   // only the caller runs
      {15, "7.03 7.54 7.33 8/330 26477\n", 15, 8},    // seven others, about seven of late
      {15, "2.00 7.54 7.33 8/330 26477\n", 15, 13},   // a burst now on a machine quiet of late
      {15, "9.60 7.54 7.33 3/330 26477\n", 15, 13},   // busy of late, quiet now
      {4, "7.03 7.54 7.33 8/330 26477\n", 15, 4},     // fewer allowed than free
      {15, "30.1 20.0 10.0 40/900 1\n", 15, 1},       // more running than cores: one
      {15, "0.00 0.00 0.00 0/1 1\n", 15, 15},         // no count of its own: all allowed
      {15, "garbage", 15, 15},                        // unreadable: all allowed
      {15, "1.0 1.0 1.0 x/3 1", 15, 15},
      {15, "1.0 1.0 1.0 9", 15, 15},                  // cut short
      {15, "-1.0 1.0 1.0 9/3 1", 15, 15},
      {0, "7.03 7.54 7.33 8/330 26477\n", 15, 1},     // at least one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loadavg);
    EXPECT_EQ(free_cores(c.allowed, c.loadavg, c.online), c.expected);
  }
}

// Runs started together see an idle machine in the kernel's counts; the
// cores the others claim count busy then, and the kernel's counts when they
// see more.
TEST(FreeCores, LessTheCoresOtherRunsClaim) {
  struct Case {
    std::string loadavg;
    unsigned claimed, expected;
  } cases[] = {
      {"0.10 0.10 0.10 1/467 1\n", 0, 15},    // nobody claims: as before
      {"0.10 0.10 0.10 9/467 1\n", 6, 9},     // six runs claim a core each, none busy yet of late
      {"0.10 0.10 0.10 16/467 1\n", 14, 1},
      {"0.10 0.10 0.10 30/467 1\n", 40, 1},   // more claimed than there are cores: at least one
      {"9.00 9.00 9.00 12/467 1\n", 4, 6},    // the kernel sees more than is claimed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loadavg + " claimed " + std::to_string(c.claimed));
    EXPECT_EQ(free_cores(15, c.loadavg, 15, 0, c.claimed), c.expected);
  }
  EXPECT_EQ(free_cores(15, "0.10 0.10 0.10 1/467 1\n", 15, 4, 13), 2u) << "the quota is less still";
}

// Each run holds its claim (at most CoreClaims::kBusiest) until it goes or
// claims anew, and the others count it; a claim made anew replaces the
// earlier one, and a run gone leaves room that the next fills.
TEST(FreeCores, ClaimsCountedByTheOtherRuns) {
  testing::TempDir dir;
  const std::string path = dir / "cores";
  CoreClaims watcher(path);
  auto a = std::make_unique<CoreClaims>(path);
  EXPECT_EQ(a->Claim(3, 0), 3u) << "a budget given is the budget";
  EXPECT_EQ(a->claimed(), CoreClaims::kBusiest);
  EXPECT_EQ(watcher.Others(), 2u);
  CoreClaims b(path);
  EXPECT_EQ(b.Claim(1, 0), 1u);
  EXPECT_EQ(b.claimed(), 1u);
  EXPECT_EQ(watcher.Others(), 3u);
  EXPECT_EQ(b.Others(), 2u) << "its own claim is not among the others'";
  EXPECT_EQ(a->Claim(1, 0), 1u);
  EXPECT_EQ(watcher.Others(), 2u) << "claimed anew: the earlier claim is gone";
  EXPECT_EQ(a->Claim(2, 0), 2u);
  a.reset();
  EXPECT_EQ(watcher.Others(), 1u) << "a run gone: its claim with it";
  CoreClaims c(path);
  c.Claim(5, 0);
  EXPECT_EQ(watcher.Others(), 3u) << "the room left is claimed again";

  // Without a budget: the cores free with the others' claimed counted busy.
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  CoreClaims d(path);
  const unsigned budget = d.Claim(0, static_cast<unsigned>(online));
  EXPECT_GE(budget, 1u);
  EXPECT_LE(budget, std::max(1L, online - 3));
  EXPECT_EQ(d.claimed(), std::min(budget, CoreClaims::kBusiest));
}

// A file that is not the user's own is not trusted with the budget: a link
// in its place (to a file of whoever made it) is not followed, and nothing
// is claimed or counted; the budget is the cores free.
TEST(FreeCores, NoClaimsThroughALink) {
  testing::TempDir dir;
  testing::write_file(dir / "elsewhere", "");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "cores");
  CoreClaims holder(dir / "elsewhere");
  holder.Claim(2, 0);
  CoreClaims linked(dir / "cores");
  EXPECT_EQ(linked.Others(), 0u);
  EXPECT_EQ(linked.Claim(4, 0), 4u);
  EXPECT_EQ(linked.claimed(), 0u);
  const unsigned budget = linked.Claim(0, 3);
  EXPECT_GE(budget, 1u);
  EXPECT_LE(budget, 3u);
  EXPECT_EQ(CoreClaims(dir / "elsewhere").Others(), 2u) << "the file linked to is as it was";
}

// A CPU quota (a container's limit) caps the cores, rounded up; the
// machine's free cores still count when fewer.
TEST(FreeCores, NoMoreThanTheQuotaGrants) {
  struct Case {
    std::string quota_period;
    unsigned cores;
  } quotas[] = {
      {"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000", 1}, {"1 100000", 1},
      {"max 100000\n", 0},    {"-1 100000", 0},     {"0 100000", 0},     {"100000 0", 0},
      {"100000", 0},          {"", 0},              {"2x 100000", 0},    {"200000 100000 7", 0},
  };
  for (const Case& c : quotas) {
    SCOPED_TRACE(c.quota_period);
    EXPECT_EQ(quota_cores(c.quota_period), c.cores);
  }
  const std::string idle = "0.10 0.10 0.10 1/400 1\n", busy = "12.0 12.0 12.0 13/400 1\n";
  EXPECT_EQ(free_cores(15, idle, 15, 2), 2u);
  EXPECT_EQ(free_cores(15, busy, 15, 4), 3u) << "fewer free than the quota";
  EXPECT_EQ(free_cores(2, idle, 15, 8), 2u) << "fewer allowed than the quota";
  EXPECT_EQ(free_cores(15, "garbage", 15, 3), 3u);
}

// The quota is the least one on the process's cgroup and the cgroups above
// it, on v2 and on v1's cpu controller (which a container may see at the
// root of its mount, under the host's path).
TEST(FreeCores, QuotaOfTheCgroupOrOneAbove) {
  testing::TempDir dir;
  auto put = [&](const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir / path).parent_path());
    testing::write_file(dir / path, text);
  };
  put("cpu.max", "max 100000\n");
  put("pod/cpu.max", "300000 100000\n");
  put("pod/run/cpu.max", "max 100000\n");
  put("cpu/cpu.cfs_quota_us", "150000\n");
  put("cpu/cpu.cfs_period_us", "100000\n");
  put("cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n");
  put("cpu,cpuacct/job/cpu.cfs_period_us", "100000\n");
  struct Case {
    std::string lines;
    unsigned cores;
  } cases[] = {
      {"0::/pod/run\n", 3},                                  // the quota of the cgroup above
      {"0::/\n", 0},                                         // none at the root
      {"0::/elsewhere\n", 0},
      {"12:memory:/x\n4:cpu,cpuacct:/kubepods/pod7\n", 2},   // v1, seen at the mount's root
      {"3:cpuacct:/x\n", 0},                                 // no cpu controller
      {"4:cpu,cpuacct:/job\n0::/pod\n", 2},                   // both: the lesser
      {"0::pod/run\n", 3},                                   // not from the root: read as if it were
      {"garbage", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(cgroup_quota_cores(c.lines, dir.path()), c.cores);
  }
}

TEST(FreeCores, OnThisMachineBetweenOneAndTheAllowed) {
  for (unsigned allowed : {1u, 2u, 64u}) {
    const unsigned n = free_cores(allowed);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, allowed);
  }
}

}  // namespace
}  // namespace ech35
