/*
 * Checks that functions of a library loaded on first use behave as if linked normally. The probe
 * functions turn their arguments into a number, so an argument lost or changed on the way shows in
 * the result. Loading state lasts for the whole process, so the first test must run before
 * anything else here loads the probe library.
 */
#include "platform/lazy_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

extern "C" {
extern ech35::LazyLibrary ech35_lazy_probe, ech35_lazy_absent;
double ech35_probe_mix(int a, double b, long c, double d, int e, double f, long g, double h, int i, double k,
                       double l, double m, double n, int o, double p, long q);
double ech35_probe_sum(int count, ...);
int ech35_probe_twice(int v);
int ech35_absent_function(void);
}

namespace ech35 {
namespace {

double expected_mix() {
  return 1 + 2 * 0.5 + 3 * 3 + 4 * 4.25 + 5 * 5 + 6 * 6.5 + 7 * 7 + 8 * 8.75 + 9 * 9 + 10 * 10.5 + 11 * 11.25 +
         12 * 12.5 + 13 * 13.75 + 14 * 14 + 15 * 15.5 + 16 * 16;
}

// Each function's first call goes through the loader, the next ones
// straight to the function: both must see the arguments as given.
TEST(LazyLibrary, FirstAndLaterCallsGetEveryArgument) {
  EXPECT_FALSE(library_loaded(ech35_lazy_probe));
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ech35_probe_mix(1, 0.5, 3, 4.25, 5, 6.5, 7, 8.75, 9, 10.5, 11.25, 12.5, 13.75, 14, 15.5, 16),
              expected_mix())
        << "round " << round;
    EXPECT_TRUE(library_loaded(ech35_lazy_probe));
    // A variadic function reads how many vector registers were filled.
    EXPECT_EQ(ech35_probe_sum(5, 1.0, 2.0, 3.0, 4.0, 5.5), 1 + 4 + 9 + 16 + 5 * 5.5) << "round " << round;
  }
}

TEST(LazyLibrary, ThreadsCallingAtOnceAllGetTheFunction) {
  std::atomic<bool> go{false};
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      // No other test calls this function, so its first call happens here, among the racing
      // threads.
      if (ech35_probe_twice(t) == 2 * t) ++right;
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(right, 8);
}

TEST(LazyLibrary, AMissingLibraryIsAnErrorNamingIt) {
  const Status s = load_library(ech35_lazy_absent);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("libech35-absent.so.0"), std::string::npos) << s.message();
  EXPECT_FALSE(library_loaded(ech35_lazy_absent));
  EXPECT_TRUE(load_library(ech35_lazy_probe).ok());
}

TEST(LazyLibraryDeathTest, CallingIntoAMissingLibraryEndsWithOneLineAndStatusOne) {
  // The exit happens in a child process; the pattern leaves only the loader's reason open.
  EXPECT_EXIT(ech35_absent_function(), testing::ExitedWithCode(1),
              "^ech35: libech35-absent.so.0 cannot be loaded \\(.*\\); install the library's package and run the "
              "command again\n$");
}

}  // namespace
}  // namespace ech35
