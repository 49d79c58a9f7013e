/*
 * Tests take_target_lock, which opens a target's lock file under .ombu and locks it shared or
 * exclusive, reporting one lock_status. The tests also check that a target_lock releases its lock
 * when its value is destroyed or reassigned, and carries the lock with it when moved.
 * free_for_others probes with a separate open file and a non-blocking flock, and closes that file
 * at once so the probe never keeps the lock itself.
 */
#include "locking/target_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include "base/file_identity.hpp"
#include "base/process.hpp"
#include "support/reporters.hpp"
#include "support/scratch.hpp"

namespace ombu {
namespace {

using namespace ombu_unit;

const std::string target = "t";
const std::string lock_name = ".ombu/t.prereqs.lock";

// Whether another open file could take the lock exclusively now.
bool free_for_others() {
    // A fresh open file conflicts with this process's own locks too; if the lock file cannot be
    // opened, the probe returns false.
    const int other = open(lock_name.c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = other >= 0 && flock(other, LOCK_EX | LOCK_NB) == 0;
    if (other >= 0) close(other);
    return free;
}

// Every outcome of the sequence, with what the value then holds. The other
// holders are open files of this process: locks of whole files conflict
// between open files, whoever holds them.
TEST(TargetLock, OutcomesOfTheSequence) {
    held_lock_set held_;
    // One case per status: free, shared beside a shared holder, busy without waiting, duplicate of
    // an own lock, cycle through a lock held upstream, and not_opened once .ombu is removed.
    struct case_t {
        const char* what;
        std::function<int()> setup;  // returns a descriptor to close afterwards, or -1
        bool exclusive;
        bool may_wait;
        bool own;  // the request names the lock file's identity as one of its own
        lock_status status;
        bool identified;
        const char* log;
    } cases[] = {
        {"free, exclusive", [] { return -1; }, true, true, false, lock_status::locked, true, ""},
        {"shared beside a shared holder",
         [] { return open_locked_shared(AT_FDCWD, lock_name.c_str()); }, false, true, false,
         lock_status::locked, true, ""},
        {"held elsewhere: never waited for here",
         [] { return open_locked_exclusive(AT_FDCWD, lock_name.c_str()); }, true, false, false,
         lock_status::busy, true, ""},
        {"one of the caller's own", [] { return -1; }, true, true, true, lock_status::duplicate,
         true, ""},
        {"held upstream",
         [&held_] {
             // The lock file's identity is recorded as judged upstream, so the request loops back
             // onto its own chain and is reported as a cycle naming the target.
             const int fd = open_lock_file(AT_FDCWD, lock_name.c_str());
             file_identity id;
             identity_of(fd, id);
             close(fd);
             push_judged_lock(held_, id, lock_name);
             return -1;
         },
         true, true, false, lock_status::cycle, true,
         "ombu: ERROR: t: Dependency cycle detected.\n"},
        {"no database directory", [] { return rmdir(".ombu"), -1; }, false, true, false,
         lock_status::not_opened, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh scratch directory and .ombu, and setup runs only after them, so
        // one case's locks and files never reach the next.
        scratch_directory scratch;
        mkdir(".ombu", 0777);
        const int other = c.setup();
        std::vector<file_identity> own;
        if (c.own) {
            // own is taken from the very file the request will lock, which is what makes the
            // status duplicate.
            const int fd = open_lock_file(AT_FDCWD, lock_name.c_str());
            own.resize(1);
            identity_of(fd, own[0]);
            close(fd);
        }
        target_lock lock;
        lock_status status;
        int error = 0;
        {
            captured_log log;
            const lock_outcome taken = take_target_lock(ombu_report, held_,
                                                        {.target = target,
                                                         .lock_name = lock_name,
                                                         .exclusive = c.exclusive,
                                                         .may_wait = c.may_wait,
                                                         .own_locks = &own},
                                                        lock);
            status = taken.status;
            error = taken.error;
            EXPECT_EQ(log.str(), c.log);
        }
        // error is checked only for not_opened, where the missing .ombu gives ENOENT.
        if (c.status == lock_status::not_opened) {
            EXPECT_EQ(error, ENOENT);
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(lock.held(), c.status == lock_status::locked);
        EXPECT_EQ(lock.identified(), c.identified);
        if (c.identified) {
            struct stat file;
            ASSERT_EQ(stat(lock_name.c_str(), &file), 0);
            EXPECT_TRUE((lock.identity() == file_identity{file.st_dev, file.st_ino}));
        }
        // The other holder must be closed before the probe; otherwise its shared lock would block
        // the probe even when this lock is not held.
        if (other >= 0) close(other);
        // Only a held lock keeps others out.
        if (c.identified) {
            EXPECT_EQ(free_for_others(), !lock.held());
        }
        // Cleared so that the upstream entry from the cycle case does not turn later cases into
        // cycles.
        held_ = {};
    }
}

// The lock goes with the value that holds it, and follows it when moved.
TEST(TargetLock, ReleasedWhenItsValueGoes) {
    scratch_directory scratch;
    mkdir(".ombu", 0777);
    target_lock kept;
    {
        target_lock lock;
        ASSERT_EQ(
            take_target_lock(ombu_report, {},
                             {.target = target, .lock_name = lock_name, .exclusive = true}, lock)
                .status,
            lock_status::locked);
        EXPECT_FALSE(free_for_others());
        kept = std::move(lock);
    }
    EXPECT_TRUE(kept.held());
    EXPECT_FALSE(free_for_others());
    // Assigning an empty target_lock releases the lock that kept held.
    kept = target_lock();
    EXPECT_FALSE(kept.held());
    EXPECT_TRUE(free_for_others());
}

}  // namespace
}  // namespace ombu
