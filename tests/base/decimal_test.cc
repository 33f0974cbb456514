#include "base/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ech35 {
namespace {

TEST(Decimal, RoundsHalfAwayFromZeroOnTheDecimalValue) {
  struct Case {
    double in;
    int decimals;
    double out;
  } cases[] = {
      {1234.4, 0, 1234},   {1234.6, 0, 1235},  {2.5, 0, 3},       {-2.5, 0, -3},
      {0.995, 2, 1.0},     {1.005, 2, 1.01},   {123456.74, 0, 123457}, {0.5, 0, 1},
      {0.49, 0, 0},        {999999.5, 0, 1000000}, {-0.4, 0, -0.0},
      // Money to cents: the decimal value decides, not the binary one (2.675
      // is stored as 2.67499...), and a tie goes away from zero, not to even.
      {2.675, 2, 2.68},    {55.125, 2, 55.13}, {1.625, 2, 1.63},  {100.125, 2, 100.13},
      {-100.125, 2, -100.13},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_round(c.in, c.decimals), c.out) << c.in << " to " << c.decimals;
}

// A REAL is taken at 15 significant digits, so the noise of binary sums
// decides no half.
TEST(Decimal, BinaryNoiseDecidesNoHalf) {
  struct Case {
    const char* name;
    double in;
    int decimals;
    double out;
  } cases[] = {
      {"a base of 10 % of 2230.77 + 1908.12 + 706.11 (484.49999999999994)", (2230.77 + 1908.12 + 706.11) * 0.1, 0,
       485},
      {"a grouped line of 992.53 + 1537.63 + 1742.98 + 1774.36 (6047.499999999999)",
       992.53 + 1537.63 + 1742.98 + 1774.36, 0, 6048},
      {"0.1 + 0.2 to cents", 0.1 + 0.2, 2, 0.3},
      {"a value below the 15th digit stays below the half", 2.4999999999999, 0, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_round(c.in, c.decimals), c.out) << c.name;
  EXPECT_EQ(decimal_plain(0.1 + 0.2), "0.3");
  EXPECT_EQ(decimal_plain(19.000000000000004), "19");
}

// Cents the short way are the cents of decimal_round, near a half cent, far
// from it, past a billion and for numbers that are no amount.
TEST(Decimal, CentsAreTheDecimalCents) {
  const double cases[] = {2.345,   2.675,    -2.675,  55.125, 0.005,   -0.005,      0.004999999999,
                          1.005,   0.1 + 0.2, 4844.999999999999, 999999999.995, 1e9 + 0.125, 123456789012.345,
                          -1e-300, 1e308,    -1e308,  0.0,    19.0,    1500000.5,   99999.5};
  for (double v : cases) EXPECT_EQ(to_cents(v), decimal_round(v, 2)) << v;
  EXPECT_EQ(to_cents(2.345), 2.35);
  EXPECT_EQ(to_cents(-2.345), -2.35);
  EXPECT_EQ(to_cents(2.35 + 2.35), 4.7);
  EXPECT_TRUE(std::isinf(to_cents(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(to_cents(std::nan(""))));
  // Every amount of three decimals up to a thousand.
  for (int k = -1000000; k <= 1000000; k += 7) {
    const double v = k / 1000.0;
    ASSERT_EQ(to_cents(v), decimal_round(v, 2)) << v;
  }
}

// The cents read straight from an amount are the ones decimal_round gives
// and decimal_plain writes, the long way through the decimal's digits.
TEST(Decimal, CentsStraightFromTheAmountAreTheRoundedCents) {
  const auto long_way = [](double v) {
    const std::string plain = decimal_plain(std::fabs(decimal_round(v, 2)));
    const size_t point = plain.find('.');
    std::string fraction = point == std::string::npos ? "" : plain.substr(point + 1);
    fraction.resize(2, '0');
    return std::stoull(plain.substr(0, point)) * 100 + std::stoull(fraction);
  };
  const double cases[] = {2.345,        2.675,          -2.675,          55.125,           0.005,
                          -0.005,       0.004999999999, 1.005,           0.1 + 0.2,        4844.999999999999,
                          999999999.995, 1e9 + 0.125,   123456789012.345, 999999999999.995, 999999999999.99,
                          1e-300,       -1e-300,        19.0,            1500000.5,        0.015,
                          1234567.8949999, 7e-3,        99999.5};
  for (double v : cases) EXPECT_EQ(decimal_cents(v), long_way(v)) << v;
  // Every amount of three decimals up to a thousand, and sums with binary noise.
  for (int k = -1000000; k <= 1000000; k += 7) {
    if (k == 0) continue;
    const double v = k / 1000.0;
    ASSERT_EQ(decimal_cents(v), long_way(v)) << v;
    ASSERT_EQ(decimal_cents(v + 0.1 + 0.2), long_way(v + 0.1 + 0.2)) << v;
  }
}

TEST(Decimal, ShiftsAndWritesPlainNumbers) {
  EXPECT_EQ(decimal_shift_down(1000, 4), 0.1);
  EXPECT_EQ(decimal_shift_down(1900, 4), 0.19);
  EXPECT_EQ(decimal_shift_down(12500, 3), 12.5);
  EXPECT_EQ(decimal_plain(decimal_shift_down(100000, 3)), "100");
  EXPECT_EQ(decimal_plain(12.5), "12.5");
  EXPECT_EQ(decimal_plain(16.5), "16.5");
  EXPECT_EQ(decimal_plain(19), "19");
  EXPECT_EQ(decimal_plain(0.25), "0.25");
  EXPECT_EQ(decimal_plain(-3.5), "-3.5");
  EXPECT_EQ(decimal_plain(1e21), "1000000000000000000000");
}

TEST(Decimal, ReadsNumbersAndRefusesOtherText) {
  EXPECT_EQ(decimal_from_text(" 1600 "), 1600);
  EXPECT_EQ(decimal_from_text("12.5"), 12.5);
  EXPECT_FALSE(decimal_from_text("abc").has_value());
  EXPECT_FALSE(decimal_from_text("").has_value());
  EXPECT_FALSE(decimal_from_text("12x").has_value());
}

}  // namespace
}  // namespace ech35
