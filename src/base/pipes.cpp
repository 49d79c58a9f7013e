/*
 * Makes pipes whose ends close themselves, and asks about or changes a pipe's buffer, answering
 * none or false where the system cannot.
 */
#include "base/pipes.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace ombu {

pipe_ends open_pipe(int flags) {
    pipe_ends ends;
    int fds[2];
    if (pipe2(fds, flags) != 0) {
        ends.error = errno;
        return ends;
    }
    // The ends go into owned_fd only after pipe2 succeeds, so a failed call leaves both unheld.
    ends.read_end.reset(fds[0]);
    ends.write_end.reset(fds[1]);
    return ends;
}

std::optional<int> pipe_capacity(int fd) {
#ifdef F_GETPIPE_SZ
    const int capacity = fcntl(fd, F_GETPIPE_SZ);
    if (capacity >= 0) return capacity;
#else
    (void)fd;
#endif
    return std::nullopt;
}

std::optional<int> bytes_in_pipe(int fd) {
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) != 0) return std::nullopt;
    return count;
}

bool set_pipe_capacity(int fd, int size) {
#ifdef F_SETPIPE_SZ
    return fcntl(fd, F_SETPIPE_SZ, size) >= 0;
#else
    (void)fd;
    (void)size;
    return false;
#endif
}

}  // namespace ombu
