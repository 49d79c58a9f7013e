#include "locking/target_lock.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "base/diagnostics.hpp"
#include "base/file_identity.hpp"
#include "base/process.hpp"
#include "locking/lock_wait.hpp"

namespace ombu {

lock_outcome take_target_lock(const reporter& report, const held_lock_set& held,
                              const lock_request& request, target_lock& lock) {
    lock = target_lock();
    owned_fd file(open_lock_file(AT_FDCWD, request.lock_name.c_str()));
    if (!file.held()) return {lock_status::not_opened, errno};
    if (!identity_of(file.get(), lock.identity_)) return {lock_status::not_opened, errno};
    lock.identified_ = true;
    // An ancestor build, or this process's own judging, holds the lock: the
    // target depends on itself, and the lock would wait for ever.
    if (held_upstream(held, lock.identity_)) {
        report_cycle(report, request.target);
        return {lock_status::cycle};
    }
    if (request.own_locks != nullptr &&
        std::find(request.own_locks->begin(), request.own_locks->end(), lock.identity_) !=
            request.own_locks->end()) {
        return {lock_status::duplicate};
    }
    const lock_attempt tried = try_lock_whole_file(file.get(), request.exclusive);
    if (tried.outcome == lock_try::failed) return {lock_status::failed, tried.error};
    lock.file_ = std::move(file);
    if (tried.outcome == lock_try::held_elsewhere) return {lock_status::busy};
    lock.locked_ = true;
    return {lock_status::locked};
}

lock_outcome wait_for_target_lock(const reporter& report, const held_lock_set& held,
                                  const build_watch& watch, const lock_request& request,
                                  target_lock& lock) {
    const lock_wait_outcome waited =
        acquire_lock(held, watch, lock.file_.get(), request.lock_name, request.exclusive);
    switch (waited.outcome) {
        case lock_wait::locked:
            lock.locked_ = true;
            return {lock_status::locked};
        case lock_wait::cycle:
            // Its holders wait for a lock held upstream of this process.
            report_cycle(report, request.target);
            break;
        case lock_wait::failed:
            break;
    }
    lock.file_.reset();
    return {waited.outcome == lock_wait::cycle ? lock_status::cycle : lock_status::failed,
            waited.error};
}

}  // namespace ombu
