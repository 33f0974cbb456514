/*
 * Splits an amount into whole pesos and two cent digits by decimal arithmetic, then words the
 * pesos in groups of six digits. montoesc does the splitting and adds the sign and the cents;
 * pesos_in_words cuts the groups and leaves each to the helpers, which build on each other from
 * below_thousand up. Empty groups are skipped by the callers, so the helpers get counts from 1 and
 * need no word for zero.
 */
#include "host/utility/montoesc.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "base/cp1252.h"
#include "base/decimal.h"

namespace ech35 {
namespace {

// The words are composed in UTF-8 and converted once at the end.
constexpr const char* kUnits[] = {"",        "UN",         "DOS",        "TRES",       "CUATRO",
                                  "CINCO",   "SEIS",       "SIETE",      "OCHO",       "NUEVE",
                                  "DIEZ",    "ONCE",       "DOCE",       "TRECE",      "CATORCE",
                                  "QUINCE",  "DIECISÉIS",  "DIECISIETE", "DIECIOCHO",  "DIECINUEVE",
                                  "VEINTE",  "VEINTIÚN",   "VEINTIDÓS",  "VEINTITRÉS", "VEINTICUATRO",
                                  "VEINTICINCO", "VEINTISÉIS", "VEINTISIETE", "VEINTIOCHO", "VEINTINUEVE"};
constexpr const char* kTens[] = {"", "", "", "TREINTA", "CUARENTA", "CINCUENTA", "SESENTA", "SETENTA", "OCHENTA",
                                 "NOVENTA"};
// CIENTO serves 101 to 199 only; below_thousand answers an exact 100 before it looks here.
constexpr const char* kHundreds[] = {"",           "CIENTO",      "DOSCIENTOS", "TRESCIENTOS",
                                     "CUATROCIENTOS", "QUINIENTOS", "SEISCIENTOS", "SETECIENTOS",
                                     "OCHOCIENTOS", "NOVECIENTOS"};

// Skipping an empty word lets callers pass entry 0 of a table as it is: 200 ends as DOSCIENTOS
// with no trailing blank.
void append(std::string& out, std::string_view word) {
  if (word.empty()) return;
  if (!out.empty()) out += ' ';
  out += word;
}

// 1 .. 999, with "UN" for a final one (every number here precedes a noun).
std::string below_thousand(int n) {
  std::string out;
  if (n == 100) return "CIEN";
  append(out, kHundreds[n / 100]);
  const int r = n % 100;
  if (r < 30) {
    append(out, kUnits[r]);
  } else {
    append(out, kTens[r / 10]);
    if (r % 10 != 0) {
      append(out, "Y");
      append(out, kUnits[r % 10]);
    }
  }
  return out;
}

// 1 .. 999 999: "MIL" alone for one thousand.
std::string below_million(int n) {
  std::string out;
  const int thousands = n / 1000;
  if (thousands == 1)
    out = "MIL";
  else if (thousands > 1)
    out = below_thousand(thousands) + " MIL";
  if (n % 1000 != 0) append(out, below_thousand(n % 1000));
  return out;
}

// A count of a scale word: "UN MILLÓN", "DOS MILLONES", "MIL MILLONES".
std::string scaled(int count, const char* one, const char* many) {
  if (count == 1) return std::string("UN ") + one;
  return below_million(count) + " " + many;
}

std::string pesos_in_words(int64_t pesos) {
  if (pesos == 0) return "CERO PESOS";
  if (pesos == 1) return "UN PESO";
  std::string out;
  const int billions = static_cast<int>(pesos / 1000000000000);
  // The remainder lets this group run to 999 999, so thousands of millions need no scale word of
  // their own: 2 500 000 000 gives 2500, DOS MIL QUINIENTOS MILLONES.
  const int millions = static_cast<int>(pesos / 1000000 % 1000000);
  const int rest = static_cast<int>(pesos % 1000000);
  if (billions > 0) append(out, scaled(billions, "BILLÓN", "BILLONES"));
  if (millions > 0) append(out, scaled(millions, "MILLÓN", "MILLONES"));
  if (rest > 0) append(out, below_million(rest));
  // rest is 0 only for whole millions here, since 0 pesos has already returned above.
  append(out, rest == 0 ? "DE PESOS" : "PESOS");
  return out;
}

}  // namespace

std::string montoesc(double amount) {
  if (!std::isfinite(amount)) return kAmountNotExpressible;
  int64_t pesos = 0;
  int cents = 0;
  if (amount == 0) {
  } else if (std::fabs(amount) < 1e12) {
    // The rounded cents straight from the amount: no rounded double is
    // written out and read back.
    const uint64_t all = decimal_cents(amount);
    // The count of cents is unsigned, so the sign is added later from amount; 1234.5 gives 123450,
    // that is 1234 pesos and 50 cents.
    pesos = static_cast<int64_t>(all / 100);
    cents = static_cast<int>(all % 100);
  } else {
    const double rounded = decimal_round(amount, 2);
    // Tested after rounding, so an amount that only rounds past the limit is refused too. The
    // limit also keeps the digits well inside int64_t for stoll.
    if (std::fabs(rounded) > kLargestAmount) return kAmountNotExpressible;
    // The rounded amount as plain decimal digits: no binary error reaches the cents.
    const std::string plain = decimal_plain(std::fabs(rounded));
    const auto point = plain.find('.');
    std::string fraction = point == std::string::npos ? "00" : plain.substr(point + 1);
    // Pads a single decimal: a fraction of 5 means 50 cents.
    fraction.resize(2, '0');
    pesos = std::stoll(plain.substr(0, point));
    cents = (fraction[0] - '0') * 10 + (fraction[1] - '0');
  }
  std::string out;
  if (amount < 0 && (pesos != 0 || cents != 0)) out = "MENOS ";
  out += pesos_in_words(pesos);
  const char cents_text[] = {static_cast<char>('0' + cents / 10), static_cast<char>('0' + cents % 10), '\0'};
  out += " CON ";
  out += cents_text;
  out += "/100 M/CTE";
  return from_utf8(out);
}

}  // namespace ech35
