#include "platform/Exec.h"

#include <cstring>

#include "platform/BsdSocket.h"
#include "platform/TestHookState.h"

Library* OpenLibrary(const char* name, unsigned long version) {
  if (name == nullptr || std::strcmp(name, "bsdsocket.library") != 0) {
    return nullptr;
  }
  if (SocketLibraryMissing()) return nullptr;
  auto* base = new SocketLibrary;
  base->libName = "bsdsocket.library";
  base->libVersion = version;
  return base;
}

void CloseLibrary(Library* library) {
  if (library == nullptr) return;
  // bsdsocket.library is the only library OpenLibrary hands out.
  delete static_cast<SocketLibrary*>(library);
}
