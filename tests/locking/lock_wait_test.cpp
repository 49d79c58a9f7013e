#include "locking/lock_wait.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/process.hpp"
#include "locking/held_locks.hpp"
#include "support/locks_elsewhere.hpp"

namespace ombu {
namespace {

using ombu_unit::end;
using ombu_unit::hold_lock_elsewhere;
using ombu_unit::identity_of_path;
using ombu_unit::note_elsewhere;
using ombu_unit::put_file;
using ombu_unit::release_later;

class LockWait : public ombu_unit::lock_test {};

TEST_F(LockWait, WaitsForALockAndTakesItWhenReleased) {
    const std::string path = ".ombu/t.prereqs.lock";
    push_judged_lock(held_, identity_of_path(".ombu/u.prereqs.lock"), ".ombu/u.prereqs.lock");
    const pid_t holder = hold_lock_elsewhere(path);
    const pid_t releaser = release_later(holder);
    const int fd = open_lock_file(AT_FDCWD, path.c_str());
    EXPECT_EQ(acquire_lock(held_, build_watch{}, fd, path, true).outcome, lock_wait::locked);
    close(fd);
    waitpid(releaser, nullptr, 0);
    waitpid(holder, nullptr, 0);
    // The note left while waiting is gone.
    EXPECT_NE(access(".ombu/u.prereqs.lock.waits", F_OK), 0);
}

TEST_F(LockWait, AWaitThatLeadsBackUpstreamIsACycle) {
    // This process runs under u's lock and wants t's; t's holder runs a
    // process that waits, under t, for u. The path of u may hold any byte.
    for (const std::string upstream : {".ombu/u.prereqs.lock", ".ombu/u\nv.prereqs.lock"}) {
        SCOPED_TRACE(upstream);
        const std::string wanted = ".ombu/t.prereqs.lock";
        const std::string notes = wanted + ".waits";
        held_ = {};
        push_judged_lock(held_, identity_of_path(upstream), upstream);
        const pid_t holder = hold_lock_elsewhere(wanted);
        const pid_t waiter = note_elsewhere(notes, scratch_.path() + "/" + upstream);

        const int fd = open_lock_file(AT_FDCWD, wanted.c_str());
        EXPECT_EQ(acquire_lock(held_, build_watch{}, fd, wanted, false).outcome, lock_wait::cycle);
        // Once the waiter has gone (killed, say), its note counts for nothing,
        // even when its process id is taken again, and it is removed.
        end(waiter);
        const pid_t releaser = release_later(holder);
        EXPECT_EQ(acquire_lock(held_, build_watch{}, fd, wanted, false).outcome, lock_wait::locked);
        EXPECT_NE(access((notes + "/" + std::to_string(waiter)).c_str(), F_OK), 0);
        close(fd);
        waitpid(releaser, nullptr, 0);
        waitpid(holder, nullptr, 0);
    }
}

}  // namespace
}  // namespace ombu
