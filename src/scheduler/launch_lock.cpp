/*
 * Takes a job's exclusive target lock before its script starts and turns take_lock's outcome into
 * a launch_lock answer, reporting errors on the way. Once the lock is held, it checks what other
 * processes may have done while it waited: whether this build has marked the target failed, and
 * whether a commit replaced the prerequisites file since the job was judged, in which case no
 * script is needed.
 */
#include "scheduler/launch_lock.hpp"

#include <cerrno>
#include <string>

#include "base/diagnostics.hpp"
#include "base/directory_tree.hpp"
#include "base/file_status.hpp"
#include "base/hint.hpp"
#include "base/interrupt.hpp"
#include "database/failure_marks.hpp"
#include "database/layout.hpp"
#include "fingerprint/fingerprint.hpp"
#include "scheduler/waiting.hpp"

namespace ombu {

launch_lock lock_for_launch(Job& job, build_session& session,
                            const std::vector<file_identity>& launched_locks, bool may_wait,
                            target_lock& lock) {
    // The lock file lies beside the target's other database files.
    const auto slash = job.target.rfind('/');
    // The lock file mirrors the target's directory under the database prefix: target a/b.o needs
    // database_prefix + "a" to exist, while a target without a slash needs no directory.
    if (slash != std::string::npos) make_directories(database_prefix + job.target.substr(0, slash));
    if (session.report.debug)
        diagnostic_prefix(session.report, log_level::info) << job.lock_name << ": Locking ...\n";
    const lock_outcome taken = take_lock(session,
                                         {.target = job.target,
                                          .lock_name = job.lock_name,
                                          .exclusive = true,
                                          .may_wait = may_wait,
                                          .own_locks = &launched_locks},
                                         lock);
    switch (taken.status) {
        case lock_status::locked:
            break;
        case lock_status::not_opened:
            report_system_error(session.report, job.lock_name, taken.error);
            // ENOENT with no database directory at all means the build runs outside the directory
            // that holds it, so a hint follows the error.
            if (taken.error == ENOENT && !path_exists(database_directory)) {
                print_hint(session.report, database_directory,
                           "No build database here: ombu makes one; run the build from the "
                           "directory that holds it.");
            }
            return launch_lock::failed;
        case lock_status::failed:
            // A failure caused by an interrupt is not reported as a system error.
            if (interrupt_signal() == 0)
                report_system_error(session.report, job.lock_name, taken.error);
            return launch_lock::failed;
        case lock_status::cycle:
            return launch_lock::failed;
        case lock_status::duplicate:
            return launch_lock::duplicate;
        case lock_status::busy:
            return launch_lock::busy;
    }
    // Its script failed in this build while this process waited for the lock.
    if (skip_failed_target(session.report, session.watch, session.build_name, job.target))
        return launch_lock::failed;
    // Only a judged job has judged_prerequisites to compare. A prerequisites file committed since
    // then means another process already rebuilt the target, so this job is done.
    if (job.judged && committed_since(job.prerequisites_name, job.judged_prerequisites)) {
        if (session.report.debug) {
            diagnostic_prefix(session.report, log_level::info)
                << job.target << ": Rebuilt since judged.\n";
        }
        // What this process knew of the target comes from before that commit.
        session.fingerprints.forget(job.target);
        return launch_lock::done;
    }
    return launch_lock::locked;
}

}  // namespace ombu
