#include "locking/lock_wait.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/process.hpp"
#include "fingerprint/fingerprint.hpp"
#include "jobserver/jobserver.hpp"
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
    push_judged_lock(identity_of_path(".ombu/u.prereqs.lock"), ".ombu/u.prereqs.lock");
    const pid_t holder = hold_lock_elsewhere(path);
    const pid_t releaser = release_later(holder);
    const int fd = open_lock_file(AT_FDCWD, path.c_str());
    EXPECT_EQ(acquire_lock(fd, path, true, "ombu"), lock_wait::locked);
    close(fd);
    waitpid(releaser, nullptr, 0);
    waitpid(holder, nullptr, 0);
    // The note left while waiting is gone.
    EXPECT_NE(access(".ombu/u.prereqs.lock.waits", F_OK), 0);
}

// What the holder of a lock did before letting it go comes before whatever
// the waiting process looks at next: no fingerprint taken before the wait
// answers after it.
TEST_F(LockWait, AfterAWaitNoEarlierFingerprintAnswers) {
    const std::string path = ".ombu/t.prereqs.lock";
    put_file("n", "old\n");
    process_fingerprints().forget("n");
    const digest before = process_fingerprints().lookup("n").hash;
    const pid_t holder = hold_lock_elsewhere(path);
    const pid_t releaser = fork();
    if (releaser == 0) {
        usleep(100000);
        put_file("n", "new\n");
        kill(holder, SIGKILL);
        _exit(0);
    }
    const int fd = open_lock_file(AT_FDCWD, path.c_str());
    EXPECT_EQ(acquire_lock(fd, path, true, "ombu"), lock_wait::locked);
    close(fd);
    waitpid(releaser, nullptr, 0);
    waitpid(holder, nullptr, 0);
    const digest after = process_fingerprints().lookup("n").hash;
    EXPECT_NE(after, before);
    EXPECT_EQ(after, make_fingerprint("n").hash);
    process_fingerprints().forget("n");
}

TEST_F(LockWait, AWaitThatLeadsBackUpstreamIsACycle) {
    // This process runs under u's lock and wants t's; t's holder runs a
    // process that waits, under t, for u. The path of u may hold any byte.
    for (const std::string upstream : {".ombu/u.prereqs.lock", ".ombu/u\nv.prereqs.lock"}) {
        SCOPED_TRACE(upstream);
        const std::string wanted = ".ombu/t.prereqs.lock";
        const std::string notes = wanted + ".waits";
        clear_held_locks();
        push_judged_lock(identity_of_path(upstream), upstream);
        const pid_t holder = hold_lock_elsewhere(wanted);
        const pid_t waiter = note_elsewhere(notes, scratch_.path() + "/" + upstream);

        const int fd = open_lock_file(AT_FDCWD, wanted.c_str());
        EXPECT_EQ(acquire_lock(fd, wanted, false, "ombu"), lock_wait::cycle);
        // Once the waiter has gone (killed, say), its note counts for nothing,
        // even when its process id is taken again, and it is removed.
        end(waiter);
        const pid_t releaser = release_later(holder);
        EXPECT_EQ(acquire_lock(fd, wanted, false, "ombu"), lock_wait::locked);
        EXPECT_NE(access((notes + "/" + std::to_string(waiter)).c_str(), F_OK), 0);
        close(fd);
        waitpid(releaser, nullptr, 0);
        waitpid(holder, nullptr, 0);
    }
}

// While it waits for a lock, a process gives its job slot back: with no token in
// the pipe, the holder's releaser can take one, and gives it back.
TEST_F(LockWait, AWaitLendsTheJobSlot) {
    const std::string path = ".ombu/t.prereqs.lock";
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    jobserver_fds[0] = pipe_fds[0];
    jobserver_fds[1] = pipe_fds[1];
    const pid_t holder = hold_lock_elsewhere(path);
    const pid_t releaser = fork();
    if (releaser == 0) {
        pollfd query = {pipe_fds[0], POLLIN, 0};
        char token = 0;
        const bool lent = poll(&query, 1, 30000) == 1 && read(pipe_fds[0], &token, 1) == 1;
        kill(holder, SIGKILL);
        usleep(100000);
        (void)!write(pipe_fds[1], &token, 1);
        _exit(lent ? 0 : 1);
    }
    const int fd = open_lock_file(AT_FDCWD, path.c_str());
    EXPECT_EQ(acquire_lock(fd, path, true, "ombu"), lock_wait::locked);
    close(fd);
    int status = -1;
    waitpid(releaser, &status, 0);
    EXPECT_EQ(status, 0) << "no slot was lent";
    waitpid(holder, nullptr, 0);
    // The slot was taken back: the pipe is empty again.
    pollfd query = {pipe_fds[0], POLLIN, 0};
    EXPECT_EQ(poll(&query, 1, 0), 0);
    jobserver_fds[0] = jobserver_fds[1] = -1;
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

}  // namespace
}  // namespace ombu
