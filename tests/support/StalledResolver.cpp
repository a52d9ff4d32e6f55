// Loaded into a whole run with LD_PRELOAD: a resolver that never answers,
// as one behind a dead name server does not, for as long as the run lasts.
// An address asked for in numbers only needs no name server: like the real
// resolver, it answers at once, here that the name is no such address.
#include <netdb.h>
#include <unistd.h>

extern "C" int getaddrinfo(const char*, const char*, const addrinfo* want,
                           addrinfo**) {
  if (want != nullptr && (want->ai_flags & AI_NUMERICHOST) != 0) {
    return EAI_NONAME;
  }
  for (;;) pause();
}
