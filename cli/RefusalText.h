#pragma once

#include <string>

#include "platform/Dos.h"

// The line on standard error that names what a refused command line got
// wrong, without the "ngfetch: " before it.

// For a line ReadArgs refused with `code`, from what it stumbled on: the
// unknown word and the keyword it comes closest to, the value that is no
// number, the required arguments not given. Empty when nothing more than
// the code is known. A value the closest keyword of which is PASSWORD is
// never shown; control bytes of what the user typed are shown as '?'.
std::string RefusedLineText(const ArgFault& fault, LONG code);

// For a line whose values RefusedValue refused with `reason`: the keyword
// with the value as typed, when the reason is about that value
// ("PORTNR=70655: must be from 1 to 65535"). Empty when the value adds
// nothing to the reason.
std::string RefusedValueText(const IPTR* args, const char* reason);
