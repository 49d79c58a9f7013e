/*
 * Tests lock_for_launch, which takes a job's target lock before its script starts, over the
 * locked, failed, duplicate, busy and done outcomes. Each case gets a fresh scratch directory with
 * .ombu/sub and sub, a job for sub/foo and a new debugging session. Its setup may change the job,
 * the list of launched lock identities or the session. The test then checks the outcome, the
 * captured log and whether the lock is still held.
 */
#include "scheduler/launch_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "fingerprint/fingerprint.hpp"
#include "locking/held_locks.hpp"
#include "support/locks_elsewhere.hpp"
#include "support/reporters.hpp"
#include "support/scratch.hpp"
#include "support/sessions.hpp"

namespace ombu {
namespace {

using ombu_unit::captured_log;
using ombu_unit::identity_of_path;
using ombu_unit::put_file;
using ombu_unit::scratch_directory;

// Every outcome of taking a job's lock before its launch, with what it
// prints (with the debug flag) and whether the lock is then held.
TEST(LaunchLock, Outcomes) {
    reporter debugging("ombu");
    debugging.debug = true;
    std::optional<build_session> session;  // made afresh for each case
    const std::string lock_name = ".ombu/sub/foo.prereqs.lock";
    const std::string locking = "ombu: INFO: " + lock_name + ": Locking ...\n";
    struct case_t {
        const char* what;
        std::function<int(Job&, std::vector<file_identity>&)>
            setup;  // a descriptor to close after, or -1
        bool may_wait;
        launch_lock outcome;
        std::string log;
    } cases[] = {
        {"free: the directory of its database files is made first",
         [](Job&, std::vector<file_identity>&) { return rmdir(".ombu/sub"), -1; }, false,
         launch_lock::locked, locking},
        {"no database directory (a target of the top directory)",
         [](Job& job, std::vector<file_identity>&) {
             job = Job("foo");
             // Unlike .ombu/sub in the first case, a missing .ombu is not made: the lock fails,
             // with a hint to run from the database's directory.
             return rmdir(".ombu/sub"), rmdir(".ombu"), -1;
         },
         true, launch_lock::failed,
         "ombu: INFO: .ombu/foo.prereqs.lock: Locking ...\n"
         "ombu: ERROR: .ombu/foo.prereqs.lock: No such file or directory\n"
         "ombu: INFO: .ombu: No build database here: ombu makes one; run the build "
         "from the directory that holds it.\n"},
        {"another spelling of a target launched already",
         [&](Job&, std::vector<file_identity>& launched) {
             // An identity equal to the lock file's marks sub/foo as launched already, under
             // whatever name.
             launched.push_back(identity_of_path(lock_name));
             return -1;
         },
         true, launch_lock::duplicate, locking},
        {"held upstream",
         [&](Job&, std::vector<file_identity>&) {
             // The lock is recorded as judged by this process, so needing it again means a job
             // waits on itself: a cycle.
             push_judged_lock(session->locks, identity_of_path(lock_name), lock_name);
             return -1;
         },
         true, launch_lock::failed, locking + "ombu: ERROR: sub/foo: Dependency cycle detected.\n"},
        {"held elsewhere, and the loop may not wait",
         [&](Job&, std::vector<file_identity>&) {
             // An open file of this process of its own: locks conflict between open files.
             return open_locked_exclusive(AT_FDCWD, lock_name.c_str());
         },
         false, launch_lock::busy, locking},
        {"judged before another build committed it",
         [&](Job& job, std::vector<file_identity>&) {
             // A judged job whose target and records appear afterwards is answered done instead of
             // launched. The lookup caches sub/foo, so the later holds_taken check shows the done
             // outcome dropped that entry.
             job.judged = true;
             put_file("sub/foo", "built");
             put_file(".ombu/sub/foo.prereqs");
             session->fingerprints.lookup("sub/foo");
             return -1;
         },
         true, launch_lock::done, locking + "ombu: INFO: sub/foo: Rebuilt since judged.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_directory scratch;
        mkdir(".ombu", 0777);
        mkdir(".ombu/sub", 0777);
        mkdir("sub", 0777);
        Job job("sub/foo");
        std::vector<file_identity> launched;
        session.emplace(debugging);
        // A descriptor opened by the setup stays open through the call and the checks, so its lock
        // holds while lock_for_launch runs.
        const int other = c.setup(job, launched);
        target_lock lock;
        {
            captured_log log;
            // may_wait false with a lock held elsewhere gives busy rather than blocking the test.
            EXPECT_EQ(lock_for_launch(job, *session, launched, c.may_wait, lock), c.outcome);
            EXPECT_EQ(log.str(), c.log);
        }
        // Held for the launch, or until the caller lets the value go.
        EXPECT_EQ(lock.held(), c.outcome == launch_lock::locked || c.outcome == launch_lock::done);
        // A target committed by another build is forgotten with its commit.
        if (c.outcome == launch_lock::done) {
            EXPECT_FALSE(session->fingerprints.holds_taken("sub/foo"));
        }
        if (other >= 0) close(other);
    }
}

}  // namespace
}  // namespace ombu
