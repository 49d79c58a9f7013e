// Second lines that say what to do about a common mistake, printed after the
// line that reports it: "<program>: INFO: <subject>: <advice>", unless silent.
#pragma once

#include <string>

#include "base/diagnostics.hpp"

namespace ombu {

void print_hint(const reporter& report, const std::string& subject, const char* advice);

}  // namespace ombu
