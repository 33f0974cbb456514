// The cores a run takes by default: the CPUs it may run on, less what the
// machine is running now and was running of late, whichever is less,
// shared with the other runs there are.
#include "platform/free_cores.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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
// cores free are shared among the runs there are, rounded.
TEST(FreeCores, SharedWithTheOtherRuns) {
  struct Case {
    std::string loadavg;
    unsigned other_runs, expected;
  } cases[] = {
      {"0.10 0.10 0.10 1/467 1\n", 0, 15},    // alone: as before
      {"0.10 0.10 0.10 1/467 1\n", 1, 8},     // 7.5
      {"0.10 0.10 0.10 9/467 1\n", 7, 2},     // eight runs: 1.875
      {"0.10 0.10 0.10 9/467 1\n", 10, 1},    // eleven: 1.36
      {"0.10 0.10 0.10 30/467 1\n", 40, 1},   // more runs than cores: at least one
      {"9.00 9.00 9.00 12/467 1\n", 2, 2},    // six free of the kernel's counts, for three
      {"garbage", 2, 5},                       // unreadable: the allowed, shared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loadavg + " and other runs: " + std::to_string(c.other_runs));
    EXPECT_EQ(free_cores(15, c.loadavg, 15, 0, c.other_runs), c.expected);
  }
  EXPECT_EQ(free_cores(15, "0.10 0.10 0.10 1/467 1\n", 15, 4, 1), 2u) << "the quota, shared";
}

// Each run is counted from its first budget until it goes, once however
// often it asks, and the others count it; a run gone leaves room that the
// next takes.
TEST(FreeCores, RunsCountEachOther) {
  testing::TempDir dir;
  const std::string path = dir / "runs";
  RunCount watcher(path);
  auto a = std::make_unique<RunCount>(path);
  EXPECT_EQ(a->Join(3, 0), 3u) << "a budget given is the budget";
  EXPECT_TRUE(a->counted());
  EXPECT_EQ(watcher.Others(), 1u);
  RunCount b(path);
  EXPECT_EQ(b.Join(1, 0), 1u);
  EXPECT_EQ(watcher.Others(), 2u);
  EXPECT_EQ(b.Others(), 1u) << "itself not among the others";
  EXPECT_EQ(a->Join(2, 0), 2u);
  EXPECT_EQ(watcher.Others(), 2u) << "asked again: counted once";
  a.reset();
  EXPECT_EQ(watcher.Others(), 1u) << "a run gone: no longer counted";
  RunCount c(path);
  c.Join(5, 0);
  EXPECT_EQ(watcher.Others(), 2u) << "the room left is taken again";

  // Without a budget: the cores free, shared with the two others.
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  RunCount d(path);
  const unsigned budget = d.Join(0, static_cast<unsigned>(online));
  EXPECT_GE(budget, 1u);
  EXPECT_LE(budget, std::max(1L, (online + 1) / 3));
  EXPECT_EQ(watcher.Others(), 3u);
}

// A run stopped in the middle of its turn (it holds the file's first byte)
// does not stop the others: they count and are counted without the turn.
TEST(FreeCores, ATurnHeldIsNotWaitedForLong) {
  testing::TempDir dir;
  const std::string path = dir / "runs";
  RunCount watcher(path);
  const int stopped = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(stopped, 0);
  struct flock turn {};
  turn.l_type = F_WRLCK;
  turn.l_whence = SEEK_SET;
  turn.l_len = 1;
  ASSERT_EQ(::fcntl(stopped, F_OFD_SETLK, &turn), 0);
  RunCount a(path);
  EXPECT_EQ(a.Join(2, 0), 2u);
  EXPECT_TRUE(a.counted());
  EXPECT_EQ(watcher.Others(), 1u) << "the turn is not a run";
  ::close(stopped);
}

// A file that is not the user's own is not trusted with the budget: a link
// in its place (to a file of whoever made it) is not followed, and no run
// is counted; the budget is the cores free.
TEST(FreeCores, NoRunsCountedThroughALink) {
  testing::TempDir dir;
  testing::write_file(dir / "elsewhere", "");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "runs");
  RunCount there(dir / "elsewhere");
  there.Join(2, 0);
  RunCount linked(dir / "runs");
  EXPECT_EQ(linked.Others(), 0u);
  EXPECT_EQ(linked.Join(4, 0), 4u);
  EXPECT_FALSE(linked.counted());
  const unsigned budget = linked.Join(0, 3);
  EXPECT_GE(budget, 1u);
  EXPECT_LE(budget, 3u);
  EXPECT_EQ(RunCount(dir / "elsewhere").Others(), 1u) << "the file linked to is as it was";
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
