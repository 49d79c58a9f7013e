// Waiting for a lock that never waits for ever: waiting for a lock whose
// holders wait (through other builds) for a lock held upstream of this
// process is a dependency cycle.
#pragma once

#include <string>

#include "base/build_watch.hpp"
#include "base/diagnostics.hpp"
#include "locking/held_locks.hpp"

namespace ombu {

enum class lock_wait { locked, cycle, failed };

struct lock_wait_outcome {
    lock_wait outcome = lock_wait::failed;
    int error = 0;  // failed: why (EINTR when the process was interrupted)
};

// Takes the lock (shared or exclusive) on fd, the open lock file lock_name,
// blocking until the other holders let go; but when a process that waits,
// directly or through others, for a lock held upstream of this one is among
// them, the wait would never end: cycle. The caller blocks only inside the
// scheduler's wait (it gives its job slot back meanwhile).
lock_wait_outcome acquire_lock(const held_lock_set& held, const build_watch& watch, int fd,
                               const std::string& lock_name, bool exclusive);

// The ERROR line "<target>: Dependency cycle detected." for a target whose
// lock is already held upstream.
void report_cycle(const reporter& report, const std::string& target);

}  // namespace ombu
