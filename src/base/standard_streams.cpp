#include "base/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "base/descriptor_buffer.hpp"
#include "base/diagnostics.hpp"

namespace ombu {

bool open_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open by now, so the lowest free number,
        // which open takes, is fd. Not close-on-exec: scripts get them too.
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return false;
    }
    return true;
}

namespace {

// The output stream's own buffer, made at its first use and never destroyed,
// like the log's: the standard streams outlive ordinary statics.
descriptor_buffer& checked_output_buffer() {
    static descriptor_buffer* const buffer =
        new descriptor_buffer(STDOUT_FILENO, isatty(STDOUT_FILENO) ? 1 : 65536);
    return *buffer;
}

}  // namespace

void use_checked_standard_output() { std::cout.rdbuf(&checked_output_buffer()); }

bool finish_standard_output(const reporter& report) {
    std::cout.flush();
    int error = 0;
    if (std::cout.rdbuf() == &checked_output_buffer()) {
        error = checked_output_buffer().error();
    } else if (!std::cout) {
        error = EIO;  // a buffer that keeps no error number
    }
    if (error == 0) return true;
    report_system_error(report, "standard output", error);
    return false;
}

}  // namespace ombu
