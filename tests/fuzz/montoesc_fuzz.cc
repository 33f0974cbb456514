// The amount in words against a reference: the words are read back into a
// number by a plain reader of Spanish numerals, and must give the amount
// rounded to cents (half away from zero, on 15 significant digits, done the
// plain way on the digits as text).
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "host/utility/montoesc.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// The value of the words before "PESO(S)": -1 when a word is unknown.
int64_t read_numeral(const std::string& words) {
  // Built on the first call and kept, since the target runs once per input.
  static const std::map<std::string, int64_t> values = [] {
    std::map<std::string, int64_t> m;
    const char* units[] = {"UN", "DOS", "TRES", "CUATRO", "CINCO", "SEIS", "SIETE", "OCHO", "NUEVE", "DIEZ",
                           "ONCE", "DOCE", "TRECE", "CATORCE", "QUINCE", "DIECIS\xC9IS", "DIECISIETE",
                           "DIECIOCHO", "DIECINUEVE", "VEINTE", "VEINTI\xDAN", "VEINTID\xD3S", "VEINTITR\xC9S",
                           "VEINTICUATRO", "VEINTICINCO", "VEINTIS\xC9IS", "VEINTISIETE", "VEINTIOCHO",
                           "VEINTINUEVE"};
    for (int i = 0; i < 29; ++i) m[units[i]] = i + 1;
    // UN and UNO both read as 1, as CIEN and CIENTO below both read as 100.
    m["UNO"] = 1;
    const char* tens[] = {"TREINTA", "CUARENTA", "CINCUENTA", "SESENTA", "SETENTA", "OCHENTA", "NOVENTA"};
    for (int i = 0; i < 7; ++i) m[tens[i]] = 30 + 10 * i;
    const char* hundreds[] = {"CIENTO", "DOSCIENTOS", "TRESCIENTOS", "CUATROCIENTOS", "QUINIENTOS",
                              "SEISCIENTOS", "SETECIENTOS", "OCHOCIENTOS", "NOVECIENTOS"};
    for (int i = 0; i < 9; ++i) m[hundreds[i]] = 100 * (i + 1);
    m["CIEN"] = 100;
    return m;
  }();
  // group collects the words since the last multiplier, below_million the finished thousands,
  // total the finished millions and up. DOS MILLONES TRESCIENTOS MIL CINCO gives 2000000, then
  // 300000, then 5: 2300005.
  int64_t total = 0, below_million = 0, group = 0;
  std::istringstream in(words);
  for (std::string w; in >> w;) {
    if (w == "Y") continue;
    if (w == "MIL") {
      // MIL with no number before it means one thousand, so an empty group counts as 1.
      below_million += (group == 0 ? 1 : group) * 1000;
      group = 0;
    } else if (w == "MILL\xD3N" || w == "MILLONES") {
      // The thousands are multiplied as well: DOS MIL MILLONES is 2000 * 1000000.
      total += (below_million + group) * 1000000;
      below_million = group = 0;
    } else if (w == "BILL\xD3N" || w == "BILLONES") {
      // A Spanish billion is a million millions, 10^12.
      total += (below_million + group) * 1000000000000;
      below_million = group = 0;
    } else {
      auto it = values.find(w);
      // No expected amount is negative, so an unknown word fails the final comparison.
      if (it == values.end()) return -1;
      group += it->second;
    }
  }
  return total + below_million + group;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ech35;
  // One byte chooses the kind of amount and eight give its value.
  if (size < 9) return 0;
  double v = 0;
  int64_t k = 0;
  std::memcpy(&k, data + 1, 8);
  switch (data[0] % 3) {
    case 0: std::memcpy(&v, data + 1, 8); break;                                  // any REAL
    case 1: v = static_cast<double>(k % 1000000000000000) / 100; break;           // cents
    // An odd k adds half a cent: 7 becomes 7.005, which must be worded as 7.01.
    default: v = (static_cast<double>(k % 10000000000000) + 0.005 * static_cast<double>(k & 1)) ; break;  // pesos, half-cents
  }
  const std::string words = montoesc(v);
  // The margin of one cent leaves amounts right at the limit to the next test, which accepts
  // either text.
  if (!std::isfinite(v) || std::fabs(v) > kLargestAmount + 0.01) {
    FUZZ_CHECK(words == kAmountNotExpressible, "%.17g gives %s", v, words.c_str());
    return 0;
  }
  if (std::fabs(v) >= kLargestAmount) return 0;  // the edge of the range: either text is fair
  const fuzz::Decimal15 d = fuzz::decimal15(v);
  const std::string units = fuzz::rounded_units(d, 2);  // cents
  // For 1804003.09 the digits are 180400309, so pesos is 1804003 and the ending is CON 09/100.
  const int64_t cents = std::stoll(units);
  const int64_t pesos = cents / 100;
  char tail[32];
  std::snprintf(tail, sizeof tail, " CON %02d/100 M/CTE", static_cast<int>(cents % 100));
  // A negative amount that rounds to zero, such as -0.001, carries no minus word.
  std::string expect_prefix = d.negative && cents != 0 ? "MENOS " : "";
  FUZZ_CHECK(words.size() > std::strlen(tail) && words.compare(words.size() - std::strlen(tail), std::string::npos,
                                                               tail) == 0,
             "%.17g gives %s, not ending in%s", v, words.c_str(), tail);
  // An empty prefix matches any text, so the second half is what rejects a stray MENOS.
  FUZZ_CHECK(words.rfind(expect_prefix, 0) == 0 && (expect_prefix.empty() ? words.rfind("MENOS", 0) != 0 : true),
             "%.17g gives %s", v, words.c_str());
  std::string numeral = words.substr(expect_prefix.size(), words.size() - std::strlen(tail) - expect_prefix.size());
  // The longest ending comes first: DE PESOS also ends in PESOS, and a DE left behind would be an
  // unknown word.
  const char* nouns[] = {" DE PESOS", " PESOS", " PESO"};
  bool noun = false;
  for (const char* n : nouns) {
    const size_t len = std::strlen(n);
    if (numeral.size() >= len && numeral.compare(numeral.size() - len, len, n) == 0) {
      numeral.resize(numeral.size() - len);
      noun = true;
      break;
    }
  }
  FUZZ_CHECK(noun, "%.17g gives %s", v, words.c_str());
  // CERO is not in the reader's table, so it counts only as the whole numeral.
  const int64_t read = numeral == "CERO" ? 0 : read_numeral(numeral);
  FUZZ_CHECK(read == pesos, "%.17g gives %s, which reads as %lld pesos, not %lld", v, words.c_str(),
             static_cast<long long>(read), static_cast<long long>(pesos));
  return 0;
}
