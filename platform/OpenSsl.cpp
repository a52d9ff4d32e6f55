#include "platform/OpenSsl.h"

#include <dlfcn.h>

namespace {

constexpr char LoadFailure[] = "cannot load the TLS library: ";

// The loader's last words, or `fallback` when it has none.
std::string LoaderError(const char* fallback) {
  const char* said = dlerror();
  return said != nullptr ? said : fallback;
}

template <typename Call>
bool Resolve(void* library, const char* name, Call& call,
             std::string& failure) {
  dlerror();
  void* found = dlvsym(library, name, NGFETCH_OPENSSL_SYMBOLS);
  if (found == nullptr) {
    std::string fallback = std::string(NGFETCH_OPENSSL_SONAME) +
                           ": undefined symbol: " + name +
                           ", version " NGFETCH_OPENSSL_SYMBOLS;
    failure = LoaderError(fallback.c_str());
    return false;
  }
  call = reinterpret_cast<Call>(found);
  return true;
}

struct Loaded {
  OpenSslCalls calls;
  bool complete = false;
  std::string failure;
};

// libssl brings libcrypto along as its own dependency, and a look-up in
// libssl's handle searches both. The handle is never closed: sessions and
// the library's own state live to the end of the process.
Loaded Load() {
  Loaded loaded;
  void* library = dlopen(NGFETCH_OPENSSL_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    loaded.failure = LoadFailure + LoaderError(NGFETCH_OPENSSL_SONAME);
    return loaded;
  }
  std::string missing;
#define NGFETCH_OPENSSL_RESOLVE(name)                         \
  if (!Resolve(library, #name, loaded.calls.name, missing)) { \
    loaded.failure = LoadFailure + missing;                   \
    return loaded;                                            \
  }
  NGFETCH_OPENSSL_CALLS(NGFETCH_OPENSSL_RESOLVE)
#undef NGFETCH_OPENSSL_RESOLVE
  loaded.complete = true;
  return loaded;
}

}  // namespace

const OpenSslCalls* OpenSsl(std::string& failure) {
  static const Loaded loaded = Load();
  if (!loaded.complete) {
    failure = loaded.failure;
    return nullptr;
  }
  return &loaded.calls;
}
