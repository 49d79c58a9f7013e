#include "jobserver/token_reader.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/file_identity.hpp"
#include "base/file_io.hpp"
#include "base/file_status.hpp"
#include "base/owned_fd.hpp"
#include "base/retry_on_interrupt.hpp"

namespace ombu {

namespace {

// The private description for fd, opened again when fd names another pipe
// than last time; -1 when none can be had.
int private_reader_for(token_reader& reader, int fd) {
    const std::optional<file_identity> pipe = identity_of(fd);
    if (!pipe) return -1;
    if (reader.fd.held() && reader.source == fd && reader.pipe == *pipe) return reader.fd.get();
    reader.fd.reset();
    // Opening the descriptor's name in /proc makes a new description of the
    // same pipe, so O_NONBLOCK set on it is not seen by anyone else.
    opened_file opened =
        open_file("/proc/self/fd/" + std::to_string(fd), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!opened.fd.held() || identity_of(opened.fd.get()) != pipe) return -1;
    reader = {std::move(opened.fd), fd, *pipe};
    return reader.fd.get();
}

ssize_t read_byte(int fd) {
    char byte;
    return read_retrying(fd, &byte, 1);
}

extern "C" void interrupt_read(int) {}

}  // namespace

bool take_token_with_timer(int fd) {
    // No SA_RESTART: the signal makes the read return with EINTR, and the read
    // is not retried, so that it never waits for a token (an empty pipe gives
    // false within the timer's step). The timer
    // repeats, so a signal that comes before the read has started is followed
    // by another one while it waits.
    struct sigaction action = {};
    struct sigaction previous_action;
    action.sa_handler = interrupt_read;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &previous_action);
    const itimerval timer = {{0, 10000}, {0, 10000}};
    itimerval previous_timer;
    setitimer(ITIMER_REAL, &timer, &previous_timer);

    char byte;
    ssize_t result = read(fd, &byte, 1);

    const itimerval stop = {};
    setitimer(ITIMER_REAL, &stop, nullptr);
    sigaction(SIGALRM, &previous_action, nullptr);
    setitimer(ITIMER_REAL, &previous_timer, nullptr);
    return result == 1;
}

void forget_private_reader(token_reader& reader) {
    reader.fd.release();  // already closed: its number may be another file's now
    reader = {};
}

bool take_token(token_reader& reader, int fd) {
    // A socket cannot be opened again through /proc, but it can be asked
    // not to wait for this one read.
    const std::optional<struct stat> status = status_of(fd);
    if (status && S_ISSOCK(status->st_mode)) {
        char byte;
        return retry_on_interrupt([&] { return recv(fd, &byte, 1, MSG_DONTWAIT); }) == 1;
    }
    int own = private_reader_for(reader, fd);
    if (own < 0) return take_token_with_timer(fd);
    return read_byte(own) == 1;
}

}  // namespace ombu
