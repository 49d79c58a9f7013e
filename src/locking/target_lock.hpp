// A target's lock, taken in the one sequence that both the judging (shared)
// and the launch (exclusive) follow: open the lock file, identify it, refuse
// a lock held upstream (a cycle), try the lock; when another process holds
// it, the caller may wait for it (inside the scheduler's one wait), and a
// cycle found while waiting is reported.
#pragma once

#include <string>
#include <vector>

#include "base/build_watch.hpp"
#include "base/diagnostics.hpp"
#include "base/file_identity.hpp"
#include "base/owned_fd.hpp"
#include "locking/held_locks.hpp"

namespace ombu {

enum class lock_status {
    locked,      // the lock is held
    not_opened,  // the lock file could not be opened or identified
    cycle,       // held upstream, or its holders wait for a lock held upstream; reported
    duplicate,   // one of the caller's own locks (another spelling); not taken
    busy,        // held elsewhere; not taken
    failed,      // the lock could not be taken (EINTR when interrupted)
};

struct lock_outcome {
    lock_status status = lock_status::failed;
    int error = 0;  // not_opened, failed: the system's error number
};

struct lock_request {
    const std::string& target;     // named in the cycle report
    const std::string& lock_name;  // the lock file, relative to the current directory
    bool exclusive = false;
    bool may_wait = true;  // for the caller: whether a busy lock is waited for
    // Locks that the caller holds already: asking for one again is a duplicate.
    const std::vector<file_identity>* own_locks = nullptr;
};

// The lock of one target as a value: held from a successful take until the
// value goes or is given another. Move-only. Once the lock file has been
// identified, the identity stays known even when the lock was not taken; a
// busy lock keeps its file open for the wait.
class target_lock {
public:
    bool held() const { return locked_; }
    bool identified() const { return identified_; }
    const file_identity& identity() const { return identity_; }
    // The open lock file while held (for its times: the judging stamps it).
    int fd() const { return file_.get(); }

private:
    friend lock_outcome take_target_lock(const reporter& report, const held_lock_set& held,
                                         const lock_request& request, target_lock& lock);
    friend lock_outcome wait_for_target_lock(const reporter& report, const held_lock_set& held,
                                             const build_watch& watch, const lock_request& request,
                                             target_lock& lock);
    owned_fd file_;
    bool locked_ = false;
    bool identified_ = false;
    file_identity identity_;
};

// The sequence above, into lock (which gives up whatever it held before),
// without blocking: busy when another process holds the lock. Only a cycle
// is reported here; every other failure is the caller's to report or not.
lock_outcome take_target_lock(const reporter& report, const held_lock_set& held,
                              const lock_request& request, target_lock& lock);

// For a lock that take_target_lock found busy: blocks until it is taken, or
// until its holders are found to wait for a lock held upstream (a cycle,
// reported), or until the build ends. Called only inside the scheduler's wait.
lock_outcome wait_for_target_lock(const reporter& report, const held_lock_set& held,
                                  const build_watch& watch, const lock_request& request,
                                  target_lock& lock);

}  // namespace ombu
