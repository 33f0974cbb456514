// The amount in words, as Colombian invoices write it.
#pragma once

#include <string>

namespace ech35 {

// The amount in Spanish words, upper case, Windows-1252:
//
//   "UN MILLÓN DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS SESENTA Y SIETE PESOS CON 89/100 M/CTE"
//
// The amount is first rounded to cents in decimal arithmetic (half-way away
// from zero: 0.995 -> 1.00). The pesos are written in words, the cents always
// as "CON nn/100" (two digits, "CON 00/100" for a whole amount), and the text
// ends in " M/CTE". Grammar:
//   - "UN" before the noun: "UN PESO", "VEINTIÚN PESOS", "TREINTA Y UN MIL",
//     "VEINTIÚN MILLONES"; "MIL", never "UN MIL"; "CIEN" / "CIENTO UNO ...";
//   - "DE PESOS" after a round million: "UN MILLÓN DE PESOS", "MIL MILLONES
//     DE PESOS", "UN BILLÓN DE PESOS", but "UN MILLÓN UN PESOS";
//   - scales MIL, MILLÓN / MILLONES, BILLÓN / BILLONES (10^12).
// Zero is "CERO PESOS CON 00/100 M/CTE"; an amount below zero is "MENOS "
// followed by the words of its absolute value (an amount that rounds to zero
// has no "MENOS").
// Range: up to 9 999 999 999 999.99 either way, where every amount in cents is
// a distinct REAL. Beyond it, and for NaN and infinities, the text is
// kAmountNotExpressible.
std::string montoesc(double amount);

inline constexpr const char* kAmountNotExpressible = "VALOR NO EXPRESABLE EN LETRAS";

// The largest amount montoesc writes in words.
inline constexpr double kLargestAmount = 9999999999999.99;

}  // namespace ech35
