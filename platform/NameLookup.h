#pragma once

// The C library's resolver, with a bound on the wait for it, for the socket
// library. Only platform/*.cpp include this header.

struct addrinfo;

// ::getaddrinfo, waited for at most `waitSeconds` (0: as long as it takes);
// a break signal ends the wait too. Its result, with the C library's list
// in `found` on success; EAI_AGAIN with `error` ETIMEDOUT when the bound
// ran out, EAI_SYSTEM with `error` EINTR after a break signal, `error` 0
// otherwise. A look-up that was given up on ends on its own later.
int BoundedLookup(const char* node, const char* service, const addrinfo& want,
                  int waitSeconds, addrinfo*& found, int& error);
