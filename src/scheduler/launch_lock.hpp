// The exclusive lock that a job takes before its script is started.
#pragma once

#include <vector>

#include "base/diagnostics.hpp"
#include "base/file_identity.hpp"
#include "locking/target_lock.hpp"
#include "runner/job.hpp"
#include "scheduler/build_session.hpp"

namespace ombu {

enum class launch_lock {
    locked,     // held in lock: the script is to be started
    busy,       // another process holds it and waiting was not allowed; nothing done
    duplicate,  // one of launched_locks: same target, other spelling; nothing done
    done,       // once locked, the target turned out committed since its judgement
    failed,     // reported (a cycle, a lock file that cannot be opened, a failure
                // of this build's since the judgement, an interrupt)
};

// Takes the job's exclusive lock into lock. launched_locks: the lock files of
// the jobs this call has already launched. may_wait: whether to wait while
// another process holds the lock. A process whose own scripts are running
// must not: it could not reap them, so their locks, which the holder may be
// waiting for, would never be released.
launch_lock lock_for_launch(Job& job, build_session& session,
                            const std::vector<file_identity>& launched_locks, bool may_wait,
                            target_lock& lock);

}  // namespace ombu
