#include "platform/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/i18n.h"

namespace ech35 {
namespace {

std::mutex& loading() {
  static std::mutex mu;
  return mu;
}

// Under loading(): the library's handle, or the reason it has none.
void* open_library(LazyLibrary& lib, std::string* error) {
  if (void* h = __atomic_load_n(&lib.handle, __ATOMIC_ACQUIRE)) return h;
  // Bound lazily, as the libraries linked at start are: a library and what
  // it brings resolve their functions when first called, not all at once.
  void* h = dlopen(lib.soname, RTLD_LAZY | RTLD_LOCAL);
  if (h == nullptr) {
    const char* why = dlerror();
    *error = trf("{} cannot be loaded ({})", lib.soname, why != nullptr ? why : "?");
    return nullptr;
  }
  __atomic_store_n(&lib.handle, h, __ATOMIC_RELEASE);
  return h;
}

[[noreturn]] void cannot_go_on(const std::string& why) {
  std::fprintf(stderr, "%s\n", trf("ech35: {}; install the library's package and run the command again", why).c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

Status load_library(LazyLibrary& lib) {
  std::lock_guard<std::mutex> l(loading());
  std::string error;
  if (open_library(lib, &error) == nullptr) return Status::Error(error);
  return Status::Ok();
}

bool library_loaded(const LazyLibrary& lib) { return __atomic_load_n(&lib.handle, __ATOMIC_ACQUIRE) != nullptr; }

}  // namespace ech35

// The first call of a stub (platform/lazy_stubs.S): loads the library, finds
// the function and fills its slot.
extern "C" void* ech35_lazy_resolve(ech35::LazyLibrary* lib, void** slot) noexcept {
  using namespace ech35;
  std::lock_guard<std::mutex> l(loading());
  if (void* f = __atomic_load_n(slot, __ATOMIC_ACQUIRE)) return f;
  std::string error;
  void* h = open_library(*lib, &error);
  if (h == nullptr) cannot_go_on(error);
  const char* name = lib->names[slot - lib->slots];
  void* f = dlsym(h, name);
  if (f == nullptr) cannot_go_on(trf("{} has no function {}", lib->soname, name));
  __atomic_store_n(slot, f, __ATOMIC_RELEASE);
  return f;
}
