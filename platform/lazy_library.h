// Shared libraries loaded on first use. A run that prints into a PDF needs
// neither PostgreSQL, the print server, the browser's HTTP server nor cairo,
// and loading their libraries (and the dozens they bring: TLS, Kerberos,
// LDAP, X11) at start-up cost more than the rest of a short run.
//
// Such a library is not linked. Its functions are stubs (a file NAME_stubs.S
// beside the code that calls them, written with the macros of
// platform/lazy_stubs.inc) that load the library and find the function at
// the first call; from then on a call costs one indirect jump. Code calls the
// library's functions as it always would. Where a missing library can be
// told as an error (a PostgreSQL address, a print queue), the caller loads
// the library first with load_library and reports what it answers; a call of
// a stub whose library cannot be loaded ends the process with one line on
// stderr naming the library, status 1.
#pragma once

#include <cstdint>

#include "base/status.h"

namespace ech35 {

// What a stubs file defines for its library (laid out by
// platform/lazy_stubs.inc).
struct LazyLibrary {
  const char* soname;         // as dlopen takes it, e.g. "libpq.so.5"
  void** slots;               // a function's address, once found; null before
  const char* const* names;   // the functions' names, in the order of slots
  uint64_t count;
  void* handle;               // from dlopen, once loaded
};

// Loads lib unless it is loaded. An error names the library and the cause,
// "libpq.so.5 cannot be loaded (libpq.so.5: cannot open shared object
// file...)".
Status load_library(LazyLibrary& lib);

// Whether lib is loaded (for tests and the start-up benchmark).
bool library_loaded(const LazyLibrary& lib);

}  // namespace ech35
