// One target being rebuilt: its names, what its judgement saw, and its
// running script with the lock and slot that the script holds.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "base/file_identity.hpp"
#include "jobserver/job_slot.hpp"
#include "locking/target_lock.hpp"
#include "runner/file_state.hpp"

namespace ombu {

// A script that runs: its process, and what it holds until it ends.
// The lock goes before the slot as the value goes (members go in reverse).
struct running_script {
    pid_t pid = -1;
    job_slot slot;     // the slot the script runs in
    target_lock lock;  // the target's exclusive lock
};

struct Job {
    explicit Job(std::string target);

    std::string target;
    std::string output_name;         // target + output_suffix
    std::string prerequisites_name;  // the names of database/layout.hpp
    std::string pending_name;
    std::string lock_name;
    std::string script;  // the .do script found by the launch

    // For jobs made by a judgement (not by ombu's "rebuild whatever its
    // state"): the prerequisites file the judgement saw. Once the job holds
    // its lock, another file there means another job has committed the
    // target since, and this one has nothing left to do.
    bool judged = false;
    std::optional<file_identity> judged_prerequisites;

    file_state target_before;  // the target as the launch found it
    // The moment the script was launched, L: the modification time of the
    // pending file just before the fork, which every recorder keeps and the
    // commit gives back. Unknown (UTIME_OMIT) until then.
    struct timespec launched_at = {0, UTIME_OMIT};
    // The pending file the script runs with: the builds that the script
    // starts name their job by it (scheduler/build_progress.hpp).
    file_identity pending_id;

    // From the fork to the end of the job; none before and after.
    std::optional<running_script> running;
};

}  // namespace ombu
