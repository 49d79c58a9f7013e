// Starting a job's script, once the job holds its target's exclusive lock.
#pragma once

#include "base/diagnostics.hpp"
#include "jobserver/jobserver.hpp"
#include "locking/target_lock.hpp"
#include "runner/job.hpp"
#include "runner/script_environment.hpp"

namespace ombu {

enum class launch_result {
    launched,     // the script runs: job.running holds it, with the lock
    failed,       // reported: no script found, no pending file, or the build stops
    not_started,  // reported: the process could not be made
};

// Finds the job's script, makes its pending file and starts it; the lock
// goes to the running script, or is let go as the call ends.
launch_result launch_job(Job& job, const launch_context& context, target_lock lock);

}  // namespace ombu
