// Loaded into a whole run with LD_PRELOAD: a resolver that never answers,
// as one behind a dead name server does not, for as long as the run lasts.
#include <netdb.h>
#include <unistd.h>

extern "C" int getaddrinfo(const char*, const char*, const addrinfo*,
                           addrinfo**) {
  for (;;) pause();
}
