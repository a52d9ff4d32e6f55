#pragma once

// The library base that OpenLibrary hands out. Each library extends it with
// its own calls.
struct Library {
  const char* libName = nullptr;
  unsigned long libVersion = 0;
};

// Opens the named library; null when it is missing or too old.
Library* OpenLibrary(const char* name, unsigned long version);

// Closes a library that OpenLibrary opened; null is ignored.
void CloseLibrary(Library* library);
