/*
 * Prints one INFO advice line through the shared diagnostic prefix, skipped when silent.
 */
#include "base/hint.hpp"

#include <ostream>

#include "base/diagnostics.hpp"

namespace ombu {

void print_hint(const reporter& report, const std::string& subject, const char* advice) {
    if (report.silent) return;
    diagnostic_prefix(report, log_level::info) << subject << ": " << advice << '\n';
}

}  // namespace ombu
