/* libcups, the print server's client library, loaded on first use (see platform/lazy_library.h):
   the functions the print job (report/print_job.cc) calls. */
#include "platform/lazy_stubs.inc"
ECH35_LAZY_BEGIN(ech35_libcups)
ECH35_LAZY(ech35_libcups, cupsAddOption)
ECH35_LAZY(ech35_libcups, cupsFreeDests)
ECH35_LAZY(ech35_libcups, cupsFreeOptions)
ECH35_LAZY(ech35_libcups, cupsGetNamedDest)
ECH35_LAZY(ech35_libcups, cupsLastError)
ECH35_LAZY(ech35_libcups, cupsLastErrorString)
ECH35_LAZY(ech35_libcups, cupsPrintFile2)
ECH35_LAZY_END(ech35_libcups, ECH35_LIBCUPS_SONAME)
