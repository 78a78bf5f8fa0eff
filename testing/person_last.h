// testing/person.h for a test unit whose other headers the X headers' macros would clash
// with: include it last; the macros that clash are gone after it.
#pragma once

#include "testing/person.h"

#undef None
#undef Bool
#undef Status
#undef Success
#undef Always
