#pragma once

#include <string>

#include "platform/Terminal.h"

// Says on standard error, in one line, why the run failed or what it set
// aside.
inline void Complain(const std::string& why) {
  WriteToErrors("ngfetch: " + why + "\n");
}
