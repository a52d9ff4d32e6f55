#include "cli/CommandArguments.h"

CommandArguments::~CommandArguments() {
  if (handle != nullptr) FreeArgs(handle);
}

bool CommandArguments::Read(const char* argTemplate, IPTR* array) {
  handle = ReadArgs(argTemplate, array, nullptr);
  if (handle != nullptr) return false;
  PrintFault(IoErr(), nullptr);
  return true;
}
