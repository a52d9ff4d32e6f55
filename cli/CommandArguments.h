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
  // slots must be zero beforehand. True when the line was refused: the
  // platform's text for the error has then been printed.
  bool Read(const char* argTemplate, IPTR* array);

  RDArgs* handle = nullptr;
};
