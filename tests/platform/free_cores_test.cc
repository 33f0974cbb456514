// The cores a run takes by default: the CPUs it may run on, less what the
// machine is running now and was running of late, whichever is less.
#include "platform/free_cores.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(FreeCores, OnThisMachineBetweenOneAndTheAllowed) {
  for (unsigned allowed : {1u, 2u, 64u}) {
    const unsigned n = free_cores(allowed);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, allowed);
  }
}

}  // namespace
}  // namespace ech35
