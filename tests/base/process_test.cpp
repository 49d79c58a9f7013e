#include "base/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/interrupt.hpp"
#include "support/scratch.hpp"

namespace ombu {
namespace {

using ombu_unit::scratch_directory;

struct ended {
    int result = -2;
    pid_t pid = -1;
    int code = -1;
    int status = -1;
};

ended wait_one() {
    const child_wait waited = wait_for_child();
    return {waited.outcome == wait_outcome::reaped ? 1 : -1, waited.pid, waited.child_end,
            waited.status};
}

TEST(WaitForChild, NoChildrenFailsAtOnce) {
    const child_wait waited = wait_for_child();
    EXPECT_EQ(waited.outcome, wait_outcome::failed);
    EXPECT_EQ(waited.error, ECHILD);
    EXPECT_EQ(waited.pid, -1);
}

TEST(WaitForChild, ClassifiesHowAChildEnded) {
    scratch_directory scratch;  // a core file, if any, lands here
    const struct {
        void (*body)();
        int code;
        int status;
    } cases[] = {
        {[] { _exit(3); }, child_exited, 3},
        {[] { _exit(0); }, child_exited, 0},
        {[] { raise(SIGKILL); }, child_killed, SIGKILL},
        {[] {
             rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
             setrlimit(RLIMIT_CORE, &unlimited);
             signal(SIGQUIT, SIG_DFL);  // its default action dumps core
             raise(SIGQUIT);
         },
         child_dumped, SIGQUIT},
    };
    for (const auto& c : cases) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            c.body();
            _exit(99);
        }
        ended e = wait_one();
        EXPECT_EQ(e.result, 1);
        EXPECT_EQ(e.pid, child);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.status, c.status);
    }
}

extern "C" void ignore_signal(int) {}

TEST(WaitForChild, ASignalDuringTheWaitIsNotSeen) {
    struct sigaction action = {};
    struct sigaction previous;
    action.sa_handler = ignore_signal;  // no SA_RESTART: waitid returns EINTR
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char go;
        if (read(ready[0], &go, 1) != 1) _exit(98);
        kill(getppid(), SIGUSR1);
        usleep(100000);
        _exit(5);
    }
    ASSERT_EQ(write(ready[1], "g", 1), 1);
    ended e = wait_one();
    sigaction(SIGUSR1, &previous, nullptr);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(e.result, 1);
    EXPECT_EQ(e.code, child_exited);
    EXPECT_EQ(e.status, 5);
}

// A child that holds a lock on "lock" until told to let go, and says so
// through `released` just before it does.
class lock_holder {
public:
    explicit lock_holder(bool exclusive) {
        if (pipe(go_) != 0 || pipe(held_) != 0 || pipe(released_) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            int fd = exclusive ? open_locked_exclusive(AT_FDCWD, "lock")
                               : open_locked_shared(AT_FDCWD, "lock");
            if (fd < 0 || write(held_[1], "h", 1) != 1) _exit(1);
            char c;
            if (read(go_[0], &c, 1) != 1) _exit(1);
            usleep(100000);  // long enough for a wrong lock to be granted first
            if (write(released_[1], "r", 1) != 1) _exit(1);
            close(fd);
            _exit(0);
        }
        char c;
        if (read(held_[0], &c, 1) != 1) std::abort();
    }
    ~lock_holder() {
        for (int fd : {go_[0], go_[1], held_[0], held_[1], released_[0], released_[1]}) {
            close(fd);
        }
    }
    void let_go() {
        if (write(go_[1], "g", 1) != 1) std::abort();
    }
    bool has_released() {
        pollfd query = {released_[0], POLLIN, 0};
        return poll(&query, 1, 0) == 1;
    }
    int reap() {
        ended e = wait_one();
        return e.result == 1 && e.pid == pid_ && e.code == child_exited ? e.status : -1;
    }

private:
    pid_t pid_ = -1;
    int go_[2], held_[2], released_[2];
};

// A process left to finish something on its own: it holds only the kept
// descriptors (the standard streams are closed, so a reader of the caller's
// output does not wait for it), and nobody has to reap it.
TEST(RunDetached, HoldsOnlyTheKeptDescriptors) {
    int kept[2], dropped[2];
    ASSERT_EQ(pipe(kept), 0);
    ASSERT_EQ(pipe(dropped), 0);
    const int kept_end = kept[1];
    const int dropped_end = dropped[1];
    ASSERT_TRUE(run_detached({kept_end}, [kept_end, dropped_end] {
        const char report[3] = {fcntl(kept_end, F_GETFD) >= 0 ? 'k' : '-',
                                fcntl(dropped_end, F_GETFD) >= 0 ? 'd' : '-',
                                fcntl(STDOUT_FILENO, F_GETFD) >= 0 ? 'o' : '-'};
        (void)!write(kept_end, report, sizeof report);
    }));
    close(kept[1]);
    close(dropped[1]);
    // Both read ends see their end of file once the detached process has gone:
    // it holds no other write end.
    char got[4] = {};
    ssize_t n = 0;
    for (ssize_t r; (r = read(kept[0], got + n, sizeof got - 1 - static_cast<size_t>(n))) > 0;)
        n += r;
    EXPECT_STREQ(got, "k--");
    char byte;
    EXPECT_EQ(read(dropped[0], &byte, 1), 0);
    close(kept[0]);
    close(dropped[0]);
    EXPECT_EQ(wait_for_child().outcome, wait_outcome::failed);  // nothing left to reap
}

// The one call of wait_for_child_or_input in these tests.
child_wait wait_or_input(int input_fd, int watched_fd, int message_fd, int timeout_ms) {
    return wait_for_child_or_input({.input_fd = input_fd,
                                    .watched_fd = watched_fd,
                                    .message_fd = message_fd,
                                    .timeout_ms = timeout_ms});
}

TEST(WaitForChildOrInput, ComesBackWithWhatHappenedFirst) {
    enum class child_kind {
        none,          // no child at all
        waits,         // runs until the test kills it
        exited,        // had exited with 3 before the call
        killed,        // had been killed by SIGTERM before the call
        exits_later,   // exits with 4 a moment into the wait
        killed_later,  // killed by SIGKILL a moment into the wait
    };
    enum event : unsigned {
        input_byte = 1,       // a byte on the input descriptor
        input_hang_up = 2,    // its writer closed
        watch_byte = 4,       // a byte on the watched descriptor
        watch_hang_up = 8,    // its writer closed (the outermost build ended)
        message_byte = 16,    // a byte on the message descriptor
        message_hang_up = 32  // its writer closed
    };
    enum watched : unsigned { input = 1, watch = 2, message = 4, all = 7 };
    struct wait_case {
        const char* what;
        child_kind child;
        unsigned events;
        unsigned descriptors;  // which of the three are handed over
        int timeout_ms;
        wait_outcome result;
        int code;    // when reaped
        int status;  // when reaped
    };
    const wait_case cases[] = {
        {"a child exited", child_kind::exited, 0, all, 10000, wait_outcome::reaped, child_exited,
         3},
        {"a child was killed", child_kind::killed, 0, all, 10000, wait_outcome::reaped,
         child_killed, SIGTERM},
        {"a child exits during the wait", child_kind::exits_later, 0, all, 10000,
         wait_outcome::reaped, child_exited, 4},
        {"a child is killed during the wait", child_kind::killed_later, 0, input, 10000,
         wait_outcome::reaped, child_killed, SIGKILL},
        {"an ended child comes before input", child_kind::exited,
         input_byte | watch_byte | message_byte, all, 10000, wait_outcome::reaped, child_exited, 3},
        {"input", child_kind::waits, input_byte, all, 10000, wait_outcome::input, -1, -1},
        {"the watched descriptor has input", child_kind::waits, watch_byte, all, 10000,
         wait_outcome::watch, -1, -1},
        {"the watched descriptor hangs up", child_kind::waits, watch_hang_up, all, 10000,
         wait_outcome::watch, -1, -1},
        {"the watched descriptor comes before input and messages", child_kind::waits,
         input_byte | watch_byte | message_byte, all, 10000, wait_outcome::watch, -1, -1},
        {"a progress message", child_kind::waits, message_byte, all, 10000, wait_outcome::message,
         -1, -1},
        {"input comes before a message", child_kind::waits, input_byte | message_byte, all, 10000,
         wait_outcome::input, -1, -1},
        {"the time is up", child_kind::waits, 0, all, 50, wait_outcome::timed_out, -1, -1},
        {"a message writer that hangs up is no message", child_kind::waits, message_hang_up, all,
         50, wait_outcome::timed_out, -1, -1},
        {"an input that hangs up is no input", child_kind::waits, input_hang_up, all, 50,
         wait_outcome::timed_out, -1, -1},
        {"an input that hangs up alone leaves the wait for a child", child_kind::exits_later,
         input_hang_up, input, -1, wait_outcome::reaped, child_exited, 4},
        {"no child left", child_kind::none, input_byte, all, 10000, wait_outcome::failed, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int pipes[3][2];  // input, watched, message
        for (auto& ends : pipes) ASSERT_EQ(pipe(ends), 0);
        const struct {
            unsigned byte, hang_up;
        } events_of[3] = {{input_byte, input_hang_up},
                          {watch_byte, watch_hang_up},
                          {message_byte, message_hang_up}};
        for (int i = 0; i < 3; ++i) {
            if ((c.events & events_of[i].byte) != 0) {
                ASSERT_EQ(write(pipes[i][1], "t", 1), 1);
            }
            if ((c.events & events_of[i].hang_up) != 0) {
                close(pipes[i][1]);
                pipes[i][1] = -1;
            }
        }
        pid_t child = -1;
        if (c.child != child_kind::none) {
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                switch (c.child) {
                    case child_kind::exited:
                        _exit(3);
                    case child_kind::killed:
                        raise(SIGTERM);
                        break;
                    case child_kind::exits_later:
                        usleep(100000);
                        _exit(4);
                    case child_kind::killed_later:
                        usleep(100000);
                        raise(SIGKILL);
                        break;
                    default:
                        pause();
                }
                _exit(99);
            }
        }
        if (c.child == child_kind::exited || c.child == child_kind::killed) {
            // Ended before the call, and left for it to reap.
            siginfo_t info;
            ASSERT_EQ(waitid(P_PID, child, &info, WEXITED | WNOWAIT), 0);
        }
        const child_wait o =
            wait_or_input((c.descriptors & input) != 0 ? pipes[0][0] : -1,
                          (c.descriptors & watch) != 0 ? pipes[1][0] : -1,
                          (c.descriptors & message) != 0 ? pipes[2][0] : -1, c.timeout_ms);
        EXPECT_EQ(o.outcome, c.result);
        if (c.result == wait_outcome::reaped) {
            EXPECT_EQ(o.pid, child);
            EXPECT_EQ(o.child_end, c.code);
            EXPECT_EQ(o.status, c.status);
        } else if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (c.result == wait_outcome::failed) {
            EXPECT_EQ(o.error, ECHILD);
        }
        for (auto& ends : pipes) {
            close(ends[0]);
            if (ends[1] >= 0) close(ends[1]);
        }
    }
}

// An interrupting signal noted before or during a wait that comes back for
// it, as the job loop's does: the wait ends at once, whatever instant the
// signal came at (one noted just before the blocking call included), while a
// wait that does not come back for it goes on to the child's end. Run in a
// process of its own: a noted signal stays noted for the process's life.
TEST(WaitForChildOrInput, AnInterruptEndsAWaitThatComesBackForIt) {
    struct interrupt_case {
        const char* what;
        bool noted_before;     // else SIGTERM comes 100 ms into the wait
        bool until_interrupt;  // the wait comes back for it
        int expected;          // 0: EINTR at once; 4: the child's end, exit 4
    } cases[] = {
        {"noted before the wait", true, true, 0},
        {"sent during the wait", false, true, 0},
        {"noted, with a wait that goes on", true, false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t waiter = fork();
        ASSERT_GE(waiter, 0);
        if (waiter == 0) {
            catch_interrupts();
            const pid_t script = fork();
            if (script == 0) {
                usleep(c.until_interrupt ? 5000000 : 300000);
                _exit(4);
            }
            if (c.noted_before) note_interrupt(SIGTERM);
            const child_wait w = wait_for_child_or_input({.until_interrupt = c.until_interrupt});
            if (w.outcome == wait_outcome::failed && w.error == EINTR) {
                kill(script, SIGKILL);
                _exit(0);
            }
            _exit(w.outcome == wait_outcome::reaped && w.status == 4 ? 4 : 99);
        }
        if (!c.noted_before) {
            usleep(100000);
            kill(waiter, SIGTERM);
        }
        int status = 0;
        ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.expected);
    }
}

TEST(LockFiles, SharedLocksAreGrantedTogether) {
    scratch_directory scratch;
    lock_holder holder(false);
    int fd = open_locked_shared(AT_FDCWD, "lock");
    EXPECT_GE(fd, 0);
    EXPECT_FALSE(holder.has_released());
    holder.let_go();
    EXPECT_EQ(holder.reap(), 0);
    close_fd(fd);
}

TEST(LockFiles, AConflictingLockWaitsForTheRelease) {
    const struct {
        bool held_exclusive;
        bool want_exclusive;
    } cases[] = {{true, false}, {true, true}, {false, true}};
    for (const auto& c : cases) {
        scratch_directory scratch;
        lock_holder holder(c.held_exclusive);
        holder.let_go();
        int fd = c.want_exclusive ? open_locked_exclusive(AT_FDCWD, "lock")
                                  : open_locked_shared(AT_FDCWD, "lock");
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(holder.has_released())
            << "held exclusive " << c.held_exclusive << ", wanted exclusive " << c.want_exclusive;
        EXPECT_EQ(holder.reap(), 0);
        close_fd(fd);
    }
}

TEST(LockFiles, NewLockFileIsPrivateAppendOnlyAndNotInherited) {
    scratch_directory scratch;
    ASSERT_EQ(mkdir("db", 0777), 0);
    int dir = open("db", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    mode_t saved = umask(022);
    int fd = open_locked_exclusive(dir, "t.lock");
    umask(saved);
    ASSERT_GE(fd, 0);
    struct stat status;
    ASSERT_EQ(stat("db/t.lock", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 0);
    int flags = fcntl(fd, F_GETFL);
    EXPECT_EQ(flags & O_ACCMODE, O_WRONLY);
    EXPECT_NE(flags & O_APPEND, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
    close(dir);
}

TEST(LockFiles, MissingDirectoryFailsWithTheSystemsError) {
    scratch_directory scratch;
    errno = 0;
    EXPECT_EQ(open_locked_shared(AT_FDCWD, "no/such/lock"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Descriptors, ReplaceClosesWhatIsHeld) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int held = fds[0];
    replace_fd(held, -1);
    EXPECT_EQ(held, -1);
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);  // closed
    replace_fd(held, fds[1]);               // nothing to close first
    EXPECT_EQ(held, fds[1]);
    EXPECT_NE(fcntl(fds[1], F_GETFD), -1);
    EXPECT_EQ(close_fd(-1), 0);
    EXPECT_EQ(close_fd(held), 0);
    EXPECT_EQ(held, fds[1]);
    EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);
}

}  // namespace
}  // namespace ombu
