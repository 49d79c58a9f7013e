// What the unit tests speak as when the lines they cause do not matter: the
// name a diagnostic line starts with, no tag, no flags. A test that sets a
// flag makes a reporter of its own.
#pragma once

#include "base/diagnostics.hpp"

inline const ombu::reporter ombu_report{"ombu"};
inline const ombu::reporter ifchange_report{"ombu-ifchange"};
inline const ombu::reporter ifcreate_report{"ombu-ifcreate"};
inline const ombu::reporter cubehash_report{"cubehash"};
