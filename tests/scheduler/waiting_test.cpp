#include "scheduler/waiting.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fingerprint/fingerprint.hpp"
#include "jobserver/job_slot.hpp"
#include "jobserver/jobserver.hpp"
#include "support/locks_elsewhere.hpp"
#include "support/reporters.hpp"
#include "support/scratch.hpp"
#include "support/sessions.hpp"

namespace ombu {
namespace {

using ombu_unit::hold_lock_elsewhere;
using ombu_unit::put_file;
using ombu_unit::scratch_directory;

// A job server pipe of this test, with no token in it.
class Waiting : public ::testing::Test {
protected:
    test_session s_;
    void SetUp() override {
        ASSERT_EQ(mkdir(".ombu", 0777), 0);
        ASSERT_EQ(pipe(pipe_fds_), 0);
        s_.session.jobs.fds[0] = pipe_fds_[0];
        s_.session.jobs.fds[1] = pipe_fds_[1];
        s_.session.fingerprints.clear();
    }
    void TearDown() override {
        close(pipe_fds_[0]);
        close(pipe_fds_[1]);
        s_.session.fingerprints.clear();
    }
    bool pipe_empty() const {
        pollfd query = {pipe_fds_[0], POLLIN, 0};
        return poll(&query, 1, 0) == 0;
    }
    scratch_directory scratch_;
    int pipe_fds_[2] = {-1, -1};
};

// A child that, once it can take a token from the pipe (the waiting process
// lent its slot), changes file n, runs then (if any), and puts the token
// back; it exits 0 when a token came.
pid_t use_lent_slot(int read_fd, int write_fd, pid_t then_kill) {
    const pid_t pid = fork();
    if (pid == 0) {
        pollfd query = {read_fd, POLLIN, 0};
        char token = 0;
        const bool lent = poll(&query, 1, 30000) == 1 && read(read_fd, &token, 1) == 1;
        put_file("n", "new\n");
        if (then_kill > 0) kill(then_kill, SIGKILL);
        usleep(100000);
        if (lent) (void)!write(write_fd, &token, 1);
        _exit(lent ? 0 : 1);
    }
    return pid;
}

int exit_status(pid_t pid) {
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

// While it waits for a lock that another process holds, the process lends
// its slot (the holder's side can take a token), takes it back before it
// goes on, and no fingerprint taken before the wait answers after it.
TEST_F(Waiting, ALockWaitLendsTheSlotAndForgets) {
    const std::string path = ".ombu/t.prereqs.lock";
    put_file("n", "old\n");
    const digest before = s_.session.fingerprints.lookup("n").hash;
    const pid_t holder = hold_lock_elsewhere(path);
    const pid_t helper = use_lent_slot(pipe_fds_[0], pipe_fds_[1], holder);
    target_lock lock;
    const lock_outcome taken =
        take_lock(s_.session, {.target = "t", .lock_name = path, .exclusive = true}, lock);
    EXPECT_EQ(taken.status, lock_status::locked);
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(exit_status(helper), 0) << "no slot was lent";
    waitpid(holder, nullptr, 0);
    EXPECT_FALSE(s_.session.jobs.implicit_given_back);
    EXPECT_TRUE(pipe_empty()) << "the slot was not taken back";
    const digest after = s_.session.fingerprints.lookup("n").hash;
    EXPECT_NE(after, before);
    EXPECT_EQ(after, make_fingerprint("n").hash);
}

// A lock that may not be waited for is not: busy at once, nothing lent,
// nothing forgotten.
TEST_F(Waiting, ABusyLockThatMayNotWaitIsBusy) {
    const std::string path = ".ombu/t.prereqs.lock";
    put_file("n", "old\n");
    const digest before = s_.session.fingerprints.lookup("n").hash;
    const pid_t holder = hold_lock_elsewhere(path);
    put_file("n", "new\n");
    target_lock lock;
    const lock_outcome taken = take_lock(
        s_.session, {.target = "t", .lock_name = path, .exclusive = true, .may_wait = false}, lock);
    EXPECT_EQ(taken.status, lock_status::busy);
    EXPECT_FALSE(lock.held());
    EXPECT_TRUE(pipe_empty());
    EXPECT_EQ(s_.session.fingerprints.lookup("n").hash, before);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

// A wait for a script lends the slot only when no script of the process runs
// in it, and leaves it lent (the first job of a token to end pays it back);
// whatever it waited for, what was looked at before is forgotten.
TEST_F(Waiting, AScriptWaitLendsAnUnusedSlotAndForgets) {
    for (const bool slot_unused : {true, false}) {
        SCOPED_TRACE(slot_unused);
        put_file("n", "old\n");
        const digest before = s_.session.fingerprints.lookup("n").hash;
        const pid_t script = use_lent_slot(pipe_fds_[0], pipe_fds_[1], -1);
        if (!slot_unused) {
            // No token comes: the script gives up at once.
            const char token = 0;
            ASSERT_EQ(write(pipe_fds_[1], &token, 1), 1);
        }
        const child_wait waited = wait_for_script(s_.session, {}, slot_unused);
        ASSERT_EQ(waited.outcome, wait_outcome::reaped);
        EXPECT_EQ(waited.pid, script);
        EXPECT_EQ(waited.child_end, child_exited);
        EXPECT_EQ(waited.status, 0);
        EXPECT_EQ(s_.session.jobs.implicit_given_back, slot_unused);
        // The script put back the token it took: the one lent, or the test's.
        // A lent slot is taken back with it, as a job of a token that ends
        // pays it back; otherwise the test takes its own token out again.
        if (slot_unused) {
            EXPECT_TRUE(take_back_implicit_slot(s_.session.jobs));
        } else {
            char token = 0;
            ASSERT_EQ(read(pipe_fds_[0], &token, 1), 1);
        }
        EXPECT_TRUE(pipe_empty());
        EXPECT_NE(s_.session.fingerprints.lookup("n").hash, before);
        s_.session.fingerprints.clear();
    }
}

}  // namespace
}  // namespace ombu
