/*
 * Reads the received level from MAKELEVEL, else __MKLVL__, keeps that text as the log tag, and
 * overwrites both variables with one more.
 */
#include "commands/make_level.hpp"

#include <cstdlib>
#include <string>

#include "base/diagnostics.hpp"

namespace ombu {

void export_make_level(reporter& report) {
    const char* received = std::getenv("MAKELEVEL");
    if (received == nullptr) received = std::getenv("__MKLVL__");
    // With neither variable set the exported level is 1; MAKELEVEL=2 exports 3.
    unsigned long level = 1;
    if (received != nullptr) {
        report.tag = received;
        // Automatic base; a text without digits counts as 0.
        level = std::strtoul(received, nullptr, 0) + 1;
    }
    std::string text = std::to_string(level);
    // Setting both keeps the two names in step for every script and nested build started
    // afterwards.
    setenv("MAKELEVEL", text.c_str(), 1);
    setenv("__MKLVL__", text.c_str(), 1);
}

}  // namespace ombu
