// What one process of a build knows: made once by the command front end and
// passed by reference to what needs it, in place of process-wide state.
#pragma once

#include "base/diagnostics.hpp"

namespace ombu {

struct build_session {
    explicit build_session(reporter& report) : report(report) {}
    build_session(const build_session&) = delete;
    build_session& operator=(const build_session&) = delete;

    reporter& report;  // who speaks and how much
};

}  // namespace ombu
