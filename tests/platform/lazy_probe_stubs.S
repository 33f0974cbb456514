/* The probe library of tests/platform/lazy_library_test.cc, by its path,
   and a library that is not there. */
#include "platform/lazy_stubs.inc"
ECH35_LAZY_BEGIN(ech35_lazy_probe)
ECH35_LAZY(ech35_lazy_probe, ech35_probe_mix)
ECH35_LAZY(ech35_lazy_probe, ech35_probe_sum)
ECH35_LAZY(ech35_lazy_probe, ech35_probe_twice)
ECH35_LAZY_END(ech35_lazy_probe, ECH35_LAZY_PROBE_PATH)

ECH35_LAZY_BEGIN(ech35_lazy_absent)
ECH35_LAZY(ech35_lazy_absent, ech35_absent_function)
ECH35_LAZY_END(ech35_lazy_absent, "libech35-absent.so.0")
