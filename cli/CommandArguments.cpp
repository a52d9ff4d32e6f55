#include "cli/CommandArguments.h"

CommandArguments::~CommandArguments() {
  if (handle != nullptr) FreeArgs(handle);
}

bool CommandArguments::Read(const char* argTemplate, IPTR* array) {
  return Read(argTemplate, array, nullptr, nullptr);
}

bool CommandArguments::Read(const char* argTemplate, IPTR* array,
                            const char* keyword, const char* fallback) {
  handle = ReadArgs(argTemplate, array, nullptr);
  if (handle != nullptr) return false;
  const ArgFault& fault = LastArgFault();
  if (keyword != nullptr && fallback != nullptr && *fallback != '\0' &&
      fault.kind == ArgMissing && fault.missing.size() == 1 &&
      fault.missing[0] == keyword) {
    handle = ReadArgsWithItem(argTemplate, array,
                              std::string(keyword) + "=" + fallback);
    if (handle != nullptr) return false;
  }
  PrintFault(IoErr(), nullptr);
  return true;
}
