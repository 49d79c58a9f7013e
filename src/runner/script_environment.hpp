// The environment that a build gives to the script of a job.
#pragma once

#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "fingerprint/fingerprint.hpp"
#include "jobserver/jobserver.hpp"
#include "locking/held_locks.hpp"

namespace ombu {

// "OMBUFLAGS=" and the options that the builds started by the script inherit:
// the flags that are set, the job's pending prerequisites file and the job
// server.
// What a launch hands on to a script besides its job: who reports and how
// much, the job server, and the options that the builds it starts inherit.
struct launch_context {
    const reporter& report;
    const job_server& jobs;
    const held_lock_set& locks;       // held upstream of the script, its own target's aside
    fingerprint_cache& fingerprints;  // what the launch forgets and its search records
    const build_watch& watch;         // no script starts once the build has ended
    bool keep_going = false;
};

std::string ombuflags_entry(const launch_context& context, int pending_fd);

// The inherited entries, less any OMBUFLAGS and OMBULOCKS entries, then the
// locks held upstream of the script (its own target's included), then the new
// OMBUFLAGS entry, last. Scripts thus see exactly one entry of each.
std::vector<std::string> script_environment(const launch_context& context,
                                            const char* const* inherited,
                                            const file_identity& job_lock,
                                            const std::string& job_lock_name, int pending_fd);

}  // namespace ombu
