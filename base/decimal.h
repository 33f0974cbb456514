// Decimal arithmetic for the four operations that must not suffer binary
// rounding: the IVA factor / 10000, the concept factor / 1000, and the rounding
// of grouped lines and of the base to whole units.
//
// A REAL enters as a decimal of 15 significant digits, what a double holds
// faithfully (1234.5 stays 1234.5, 0.1 stays 0.1, the REAL sum
// 4844.999999999999 is 4845); the operation is then exact in decimal, and the
// result is turned back into the nearest REAL. Half-way cases round away from
// zero: 2.5 -> 3, -2.5 -> -3, 2.675 and 0.995 to cents -> 2.68 and 1.00.
//
// Every amount that the module rounds goes through decimal_round: the amount
// format (cents), the words, the grouped lines and the base (whole units).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ech35 {

// Reads a decimal number ("1000", " 12.5 ", "-3", "1e3"); nullopt when the
// text does not read as a number.
std::optional<double> decimal_from_text(std::string_view text);

// value / 10^power, in decimal.
double decimal_shift_down(double value, int power);

// value rounded to the given number of decimals (0: whole units).
double decimal_round(double value, int decimals = 0);

// value in whole cents: decimal_round(value, 2), without the decimal's digits
// for an amount whose cents are plain from the binary value alone. An amount
// carried in cents from the moment it is read, and every sum of such amounts
// put back into cents, prints as the sum of its printed figures.
double to_cents(double value);

// total += amount, the sum in whole cents.
inline void add_cents(double& total, double amount) { total = to_cents(total + amount); }

// The magnitude of decimal_round(value, 2) in whole cents, read straight
// from the shortest text of the value: no decimal's digits are put together
// and read back. value is finite, not zero and below 1e12 in magnitude (the
// cents then fit the 14 digits a double holds exactly).
uint64_t decimal_cents(double value);
// The value as a plain decimal number: no exponent, no trailing zeros after
// the point, no point for whole numbers ("12.5", "100", "16.5", "-0.25").
std::string decimal_plain(double value);

}  // namespace ech35
