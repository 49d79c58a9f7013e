/*
 * Reads and changes fcntl flags, each change a read-modify-write that keeps the other bits.
 */
#include "base/descriptor_flags.hpp"

#include <fcntl.h>

namespace ombu {

bool set_close_on_exec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

std::optional<int> status_flags(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return std::nullopt;
    return flags;
}

bool set_nonblocking(int fd, bool nonblocking) {
    const std::optional<int> flags = status_flags(fd);
    if (!flags) return false;
    // Only O_NONBLOCK changes: the access mode and the other status bits pass through as they were
    // read.
    const int wanted = nonblocking ? *flags | O_NONBLOCK : *flags & ~O_NONBLOCK;
    return fcntl(fd, F_SETFL, wanted) == 0;
}

}  // namespace ombu
