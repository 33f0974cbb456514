// The decimal helper against a reference written the plain way (15
// significant digits by printf, rounding on the digits as text): rounding to
// 0..6 decimals, to cents the short way, and the shifts by 10^3 and 10^4
// give the same REAL; reading
// any text never fails badly.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/decimal.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ech35;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)decimal_from_text(text);
  if (size < 9) return 0;
  double v = 0;
  switch (data[0] % 3) {
    case 0: std::memcpy(&v, data + 1, 8); break;  // any REAL
    case 1: {  // an amount in cents
      int64_t cents = 0;
      std::memcpy(&cents, data + 1, 8);
      v = static_cast<double>(cents % 100000000000000000) / 100;
      break;
    }
    default: {  // a half-way case near a whole number of thousandths
      int64_t k = 0;
      std::memcpy(&k, data + 1, 8);
      v = (static_cast<double>(k % 1000000000000) + 0.5) / 1000;
      break;
    }
  }
  if (!std::isfinite(v)) return 0;
  for (int d = 0; d <= 6; ++d) {
    const double got = decimal_round(v, d), want = fuzz::reference_round(v, d);
    FUZZ_CHECK(got == want, "decimal_round(%.17g, %d) = %.17g, the reference gives %.17g", v, d, got, want);
  }
  {
    const double got = to_cents(v), want = fuzz::reference_round(v, 2);
    FUZZ_CHECK(got == want, "to_cents(%.17g) = %.17g, the reference gives %.17g", v, got, want);
  }
  for (int power : {3, 4}) {
    const double got = decimal_shift_down(v, power), want = fuzz::reference_shift_down(v, power);
    FUZZ_CHECK(got == want, "decimal_shift_down(%.17g, %d) = %.17g, the reference gives %.17g", v, power, got,
               want);
  }
  return 0;
}
