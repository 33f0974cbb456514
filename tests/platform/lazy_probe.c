/* A library for the tests of the libraries loaded on first use
   (tests/platform/lazy_library_test.cc): functions whose answers show
   whether every argument came through the stub as it was given. */
#include <stdarg.h>

/* Six integer registers, eight vector registers and arguments on the stack. */
double ech35_probe_mix(int a, double b, long c, double d, int e, double f, long g, double h, int i, double k,
                       double l, double m, double n, int o, double p, long q) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * k + 11 * l + 12 * m + 13 * n +
         14 * o + 15 * p + 16 * q;
}

/* Variadic: the caller tells in al how many vector registers it filled. */
double ech35_probe_sum(int count, ...) {
  va_list ap;
  va_start(ap, count);
  double s = 0;
  for (int i = 0; i < count; ++i) s += va_arg(ap, double) * (i + 1);
  va_end(ap);
  return s;
}

int ech35_probe_twice(int v) { return 2 * v; }
