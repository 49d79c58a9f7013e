// The make nesting level: received in MAKELEVEL (or __MKLVL__), shown as the
// log tag, and handed on one higher to every script and nested build.
#pragma once

#include "base/diagnostics.hpp"

namespace ombu {

// Stores the received level verbatim as the reporter's tag and exports the next level as
// both MAKELEVEL and __MKLVL__.
void export_make_level(reporter& report);

}  // namespace ombu
