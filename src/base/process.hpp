// Thin wrappers over the system: reaping children, lock files, descriptors.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

namespace ombu {

// How a reaped child ended.
enum child_end_code : int {
    child_other = 0,
    child_exited = 1,   // status: exit code
    child_killed = 2,   // status: signal number
    child_dumped = 3,   // status: signal number
    child_stopped = 4,  // stopped or trapped; status: signal number
};

// What a wait for a child came back with.
enum class wait_outcome {
    reaped,     // a child ended: pid, child_end and status tell which and how
    none,       // the wait returned without a child
    failed,     // error tells why (EINTR once the process has been interrupted,
                // ECHILD when no child is left)
    input,      // the input descriptor has input
    watch,      // the watched descriptor has input or hung up
    timed_out,  // the time given passed
    message,    // the message descriptor has input
};

struct child_wait {
    wait_outcome outcome = wait_outcome::none;
    pid_t pid = -1;
    int child_end = child_other;  // a child_end_code
    int status = 0;
    int error = 0;
};

// Blocks until any child ends. Without any child left: failed with ECHILD at
// once.
child_wait wait_for_child();

// Sends signal_number to the process pid (one of this process's children).
void signal_child(pid_t pid, int signal_number);

// A child signal ignored by whoever started the process would have the system
// reap the scripts before the build could see how they ended (and the scripts
// would inherit it): it is set back to its default action.
void restore_child_signal();

// What else than a child's end a wait comes back for; -1 for none.
struct wait_sources {
    int input_fd = -1;    // a job-server token that another process gave back
    int watched_fd = -1;  // input or a hang-up: the outermost build has ended
    int message_fd = -1;  // progress of nested builds
    int timeout_ms = -1;  // negative: no time limit
    // Comes back (failed, EINTR) once an interrupting signal has been noted,
    // also one noted before the call; otherwise a signal only interrupts the
    // waiting, which goes on.
    bool until_interrupt = false;
};

// Like wait_for_child, but also comes back as soon as one of the sources
// does.
child_wait wait_for_child_or_input(wait_sources sources);

// Runs body in a process of its own that nobody waits for: a grandchild,
// reparented at once, holding only the descriptors in kept (every other one,
// standard streams included, is closed, so that no pipe reader waits for it),
// and ignoring the interrupting signals. It ends when body returns. False
// when it could not be started.
bool run_detached(const std::vector<int>& kept, const std::function<void()>& body);

// Opens (creating, mode 0600) a lock file write-only, append, close-on-exec,
// relative to dirfd, without taking a lock. -1 with errno on failure.
int open_lock_file(int dirfd, const char* path);
// Takes a blocking whole-file lock on an open descriptor; false with errno on
// failure (EINTR once the process has been interrupted).
bool lock_whole_file(int fd, bool exclusive);

// Takes the lock only if no other holder is in the way.
enum class lock_try { taken, held_elsewhere, failed };
struct lock_attempt {
    lock_try outcome = lock_try::failed;
    int error = 0;  // failed: the system's error number
};
lock_attempt try_lock_whole_file(int fd, bool exclusive);

// open_lock_file followed by the lock; -1 with errno on failure.
int open_locked_exclusive(int dirfd, const char* path);
int open_locked_shared(int dirfd, const char* path);

// Closes fd unless it is -1; the variable keeps its value.
int close_fd(int fd);
// Closes the held descriptor unless -1, then stores the new value.
void replace_fd(int& fd, int value);

}  // namespace ombu
