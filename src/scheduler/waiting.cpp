#include "scheduler/waiting.hpp"

#include <cerrno>

#include "base/diagnostics.hpp"
#include "fingerprint/fingerprint.hpp"
#include "jobserver/job_slot.hpp"

namespace ombu {

namespace {

// One wait, from the moment the process stops working to the moment it goes
// on.
class wait_scope {
public:
    wait_scope(build_session& session, bool slot_unused)
        : session_(session), given_back_(slot_unused && give_back_implicit_slot(session.jobs)) {}
    wait_scope(const wait_scope&) = delete;
    wait_scope& operator=(const wait_scope&) = delete;

    // Forgets what the process looked at before; with take_back, takes its
    // slot back when it was given back. False when that failed (the build
    // stops).
    bool end(bool take_back) {
        session_.fingerprints.clear();
        return !(given_back_ && take_back) || take_back_implicit_slot(session_.jobs);
    }

private:
    build_session& session_;
    bool given_back_;
};

}  // namespace

lock_outcome take_lock(build_session& session, const lock_request& request, target_lock& lock) {
    const lock_outcome tried = take_target_lock(session.report, session.locks, request, lock);
    if (tried.status != lock_status::busy || !request.may_wait) return tried;
    // No script of this process runs while it waits here (a job loop with
    // running scripts puts off a launch whose lock is taken), so the slot
    // that the process stands in is unused meanwhile.
    wait_scope waiting(session, true);
    lock_outcome taken =
        wait_for_target_lock(session.report, session.locks, session.watch, request, lock);
    if (!waiting.end(true) && taken.status == lock_status::locked) {
        lock = target_lock();
        taken = {lock_status::failed, EINTR};
    }
    return taken;
}

child_wait wait_for_script(build_session& session, const wait_sources& sources, bool slot_unused) {
    wait_scope waiting(session, slot_unused);
    const child_wait waited = wait_for_child_or_input(sources);
    waiting.end(false);
    return waited;
}

}  // namespace ombu
