/*
 * Checks montoesc, which writes an amount of pesos in Spanish words with the cents as a fraction
 * of 100. A table covers the wording, the rounding, negative amounts and values that cannot be
 * written; two smaller tests look at the encoding and at the upper end of the range. The function
 * answers in Windows-1252 while the table is in UTF-8, so the table's results are converted before
 * comparing and the encoding test reads the raw bytes.
 */
#include "host/utility/montoesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/cp1252.h"

namespace ech35 {
namespace {

// The table fixes the grammar as well as the numbers. PESO is singular for 1 alone, so 1001 is MIL
// UN PESOS; 1000 is MIL without UN; DE comes before PESOS only after whole millions or billones,
// so 1000001 loses it. A billón is a million millions, and 1000000000 is therefore MIL MILLONES.
TEST(Montoesc, WritesAmountsInWords) {
  struct Case {
    // Rounded to cents before it is put in words, so 0.995 becomes UN PESO and 999999.999 a whole
    // million. The sign follows the rounded value: -0.004 is plain CERO, while -0.005 becomes one
    // cent and keeps MENOS.
    double amount;
    const char* words;  // UTF-8
  } cases[] = {
      {0, "CERO PESOS CON 00/100 M/CTE"},
      {0.5, "CERO PESOS CON 50/100 M/CTE"},
      {1, "UN PESO CON 00/100 M/CTE"},
      {1.07, "UN PESO CON 07/100 M/CTE"},
      {2, "DOS PESOS CON 00/100 M/CTE"},
      {15, "QUINCE PESOS CON 00/100 M/CTE"},
      {16, "DIECISÉIS PESOS CON 00/100 M/CTE"},
      {20, "VEINTE PESOS CON 00/100 M/CTE"},
      {21, "VEINTIÚN PESOS CON 00/100 M/CTE"},
      {22, "VEINTIDÓS PESOS CON 00/100 M/CTE"},
      {23, "VEINTITRÉS PESOS CON 00/100 M/CTE"},
      {26, "VEINTISÉIS PESOS CON 00/100 M/CTE"},
      {30, "TREINTA PESOS CON 00/100 M/CTE"},
      {31, "TREINTA Y UN PESOS CON 00/100 M/CTE"},
      {99, "NOVENTA Y NUEVE PESOS CON 00/100 M/CTE"},
      {100, "CIEN PESOS CON 00/100 M/CTE"},
      {101, "CIENTO UN PESOS CON 00/100 M/CTE"},
      {115, "CIENTO QUINCE PESOS CON 00/100 M/CTE"},
      {500, "QUINIENTOS PESOS CON 00/100 M/CTE"},
      {700, "SETECIENTOS PESOS CON 00/100 M/CTE"},
      {999, "NOVECIENTOS NOVENTA Y NUEVE PESOS CON 00/100 M/CTE"},
      {1000, "MIL PESOS CON 00/100 M/CTE"},
      {1001, "MIL UN PESOS CON 00/100 M/CTE"},
      {2000, "DOS MIL PESOS CON 00/100 M/CTE"},
      {21000, "VEINTIÚN MIL PESOS CON 00/100 M/CTE"},
      {31000, "TREINTA Y UN MIL PESOS CON 00/100 M/CTE"},
      {100000, "CIEN MIL PESOS CON 00/100 M/CTE"},
      {101000, "CIENTO UN MIL PESOS CON 00/100 M/CTE"},
      {999999, "NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE PESOS CON 00/100 M/CTE"},
      {1000000, "UN MILLÓN DE PESOS CON 00/100 M/CTE"},
      {1000001, "UN MILLÓN UN PESOS CON 00/100 M/CTE"},
      {1001000, "UN MILLÓN MIL PESOS CON 00/100 M/CTE"},
      {2000000, "DOS MILLONES DE PESOS CON 00/100 M/CTE"},
      {21000000, "VEINTIÚN MILLONES DE PESOS CON 00/100 M/CTE"},
      {1234567.89,
       "UN MILLÓN DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS SESENTA Y SIETE PESOS CON 89/100 M/CTE"},
      {1000000000, "MIL MILLONES DE PESOS CON 00/100 M/CTE"},
      {1001000000, "MIL UN MILLONES DE PESOS CON 00/100 M/CTE"},
      {2500000000, "DOS MIL QUINIENTOS MILLONES DE PESOS CON 00/100 M/CTE"},
      {999999999999.99,
       "NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE MILLONES NOVECIENTOS NOVENTA Y NUEVE MIL "
       "NOVECIENTOS NOVENTA Y NUEVE PESOS CON 99/100 M/CTE"},
      {1000000000000, "UN BILLÓN DE PESOS CON 00/100 M/CTE"},
      {1000001000000, "UN BILLÓN UN MILLÓN DE PESOS CON 00/100 M/CTE"},
      {2000000000001, "DOS BILLONES UN PESOS CON 00/100 M/CTE"},
      // Cents from the amount rounded in decimal, half-way away from zero.
      {0.995, "UN PESO CON 00/100 M/CTE"},
      {1.005, "UN PESO CON 01/100 M/CTE"},
      {1234.5, "MIL DOSCIENTOS TREINTA Y CUATRO PESOS CON 50/100 M/CTE"},
      {999999.999, "UN MILLÓN DE PESOS CON 00/100 M/CTE"},
      {0.004, "CERO PESOS CON 00/100 M/CTE"},
      // Below zero.
      {-1, "MENOS UN PESO CON 00/100 M/CTE"},
      {-1500.25, "MENOS MIL QUINIENTOS PESOS CON 25/100 M/CTE"},
      {-0.004, "CERO PESOS CON 00/100 M/CTE"},
      {-0.005, "MENOS CERO PESOS CON 01/100 M/CTE"},
      {2.675, "DOS PESOS CON 68/100 M/CTE"},
      // Just below a billion pesos the cents carry into the pesos, above it
      // the amount goes the long way.
      {999999999999.995, "UN BILLÓN DE PESOS CON 00/100 M/CTE"},
      {-1000000000000.015, "MENOS UN BILLÓN DE PESOS CON 02/100 M/CTE"},
      // Beyond the range.
      {10000000000000, "VALOR NO EXPRESABLE EN LETRAS"},
      {-1e300, "VALOR NO EXPRESABLE EN LETRAS"},
      {std::numeric_limits<double>::quiet_NaN(), "VALOR NO EXPRESABLE EN LETRAS"},
      {std::numeric_limits<double>::infinity(), "VALOR NO EXPRESABLE EN LETRAS"},
      {-std::numeric_limits<double>::infinity(), "VALOR NO EXPRESABLE EN LETRAS"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(montoesc(c.amount)), c.words) << "amount " << c.amount;
}

TEST(Montoesc, IsWindows1252) {
  const std::string w = montoesc(1000000);
  // Nine characters in nine bytes: "Ó" is the single byte D3, where UTF-8 would need two.
  EXPECT_EQ(w.substr(0, 9), "UN MILL\xD3N");
  EXPECT_EQ(montoesc(21).substr(0, 8), "VEINTI\xDAN");
}

TEST(Montoesc, EdgeOfTheRange) {
  // The 26 bytes compared are plain letters and blanks, so the cut cannot fall inside a character
  // of several bytes.
  EXPECT_EQ(to_utf8(montoesc(kLargestAmount)).substr(0, 26), "NUEVE BILLONES NOVECIENTOS");
  EXPECT_TRUE(to_utf8(montoesc(kLargestAmount)).ends_with("PESOS CON 99/100 M/CTE"));
  // The limit applies to the rounded amount: .996 goes up to 10000000000000, which the table above
  // already lists as not expressible.
  EXPECT_EQ(montoesc(9999999999999.996), kAmountNotExpressible);  // rounds beyond
}

}  // namespace
}  // namespace ech35
