/*
 * Checks the decimal helpers: rounding on the written decimal value, shifting the point, and
 * turning numbers to and from plain text.
 */
#include "host/decimal.h"

#include <gtest/gtest.h>

namespace ech35 {
namespace {

// 1.005 is stored in binary slightly below 1.005, yet must give 1.01: the rounding follows the
// decimal digits, not the stored bits.
TEST(Decimal, RoundsHalfAwayFromZeroOnTheDecimalValue) {
  struct Case {
    double in;
    int decimals;
    double out;
  } cases[] = {
      {1234.4, 0, 1234},   {1234.6, 0, 1235},  {2.5, 0, 3},       {-2.5, 0, -3},
      {0.995, 2, 1.0},     {1.005, 2, 1.01},   {123456.74, 0, 123457}, {0.5, 0, 1},
      {0.49, 0, 0},        {999999.5, 0, 1000000}, {-0.4, 0, -0.0},
  };
  // Compared with ==, for which -0.0 and 0.0 are equal.
  for (const auto& c : cases) EXPECT_EQ(decimal_round(c.in, c.decimals), c.out) << c.in << " to " << c.decimals;
}

TEST(Decimal, ShiftsAndWritesPlainNumbers) {
  // The second argument counts decimal places: 1000 shifted by 4 is 0.1.
  EXPECT_EQ(decimal_shift_down(1000, 4), 0.1);
  EXPECT_EQ(decimal_shift_down(1900, 4), 0.19);
  EXPECT_EQ(decimal_shift_down(12500, 3), 12.5);
  EXPECT_EQ(decimal_plain(decimal_shift_down(100000, 3)), "100");
  EXPECT_EQ(decimal_plain(12.5), "12.5");
  EXPECT_EQ(decimal_plain(16.5), "16.5");
  EXPECT_EQ(decimal_plain(19), "19");
  EXPECT_EQ(decimal_plain(0.25), "0.25");
  EXPECT_EQ(decimal_plain(-3.5), "-3.5");
  // Large values are written out in full, without an exponent.
  EXPECT_EQ(decimal_plain(1e21), "1000000000000000000000");
}

TEST(Decimal, ReadsNumbersAndRefusesOtherText) {
  EXPECT_EQ(decimal_from_text(" 1600 "), 1600);
  EXPECT_EQ(decimal_from_text("12.5"), 12.5);
  EXPECT_FALSE(decimal_from_text("abc").has_value());
  EXPECT_FALSE(decimal_from_text("").has_value());
  // Digits followed by other text are refused whole, not read as 12.
  EXPECT_FALSE(decimal_from_text("12x").has_value());
}

}  // namespace
}  // namespace ech35
