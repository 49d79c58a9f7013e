// What one process of a build knows: made once by the command front end and
// passed by reference to what needs it, in place of process-wide state.
#pragma once

#include "base/diagnostics.hpp"
#include "jobserver/jobserver.hpp"

namespace ombu {

struct build_session {
    explicit build_session(reporter& report) : report(report), jobs(report) {}
    build_session(const build_session&) = delete;
    build_session& operator=(const build_session&) = delete;

    reporter& report;  // who speaks and how much
    job_server jobs;   // the job slots of this process
};

}  // namespace ombu
