#pragma once

#include "platform/Dos.h"

// Holds the parsed command line. The texts and numbers that the argument
// slots point to live until this object is destroyed.
class CommandArguments {
 public:
  CommandArguments() = default;
  ~CommandArguments();
  CommandArguments(const CommandArguments&) = delete;
  CommandArguments& operator=(const CommandArguments&) = delete;

  // Parses the process's arguments against `argTemplate` into `array`, whose
  // slots must be zero beforehand. Note the sense of the result: TRUE WHEN
  // THE LINE WAS REFUSED (the platform's text for the error has then been
  // printed), false when it was taken. Callers name it for what it says:
  //   const bool refused = arguments.Read(...);
  bool Read(const char* argTemplate, IPTR* array);
  // As Read, but when all that the line lacks is the required entry
  // `keyword`, `fallback` (a value from the environment) fills it: the line
  // is read again with "keyword=fallback" behind it. A null or empty
  // `fallback` changes nothing.
  bool Read(const char* argTemplate, IPTR* array, const char* keyword,
            const char* fallback);

  RDArgs* handle = nullptr;
};
