// Loaded into a whole run with LD_PRELOAD: a resolver that never answers,
// as one behind a dead name server does not, for as long as the run lasts.
// An address asked for in numbers only needs no name server, and is
// answered at once by the real resolver.
#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

extern "C" int getaddrinfo(const char* node, const char* service,
                           const addrinfo* want, addrinfo** found) {
  if (want != nullptr && (want->ai_flags & AI_NUMERICHOST) != 0) {
    using Real = int (*)(const char*, const char*, const addrinfo*,
                         addrinfo**);
    auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (real != nullptr) return real(node, service, want, found);
  }
  for (;;) pause();
}
