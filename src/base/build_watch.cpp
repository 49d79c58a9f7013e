#include "base/build_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/interrupt.hpp"
#include "base/named_descriptor.hpp"
#include "base/retry_on_interrupt.hpp"

namespace ombu {

namespace {

// Input or a hang-up on the read end: the outermost build has written its
// one byte, or its write end has gone with it.
bool ended(int fd) {
    pollfd query = {fd, POLLIN, 0};
    return poll(&query, 1, 0) == 1 && (query.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// The descriptor that OMBUALIVE named when it is still that pipe; -1 otherwise.
int named_watch(const char* reference) { return named_descriptor(reference, S_IFIFO); }

}  // namespace

inherited_watch find_inherited_watch(const char* reference) {
    const int fd = named_watch(reference);
    if (fd < 0) return inherited_watch::none;
    return ended(fd) ? inherited_watch::ended : inherited_watch::running;
}

void join_watch(build_watch& watch, const char* reference) {
    watch.watched_fd = named_watch(reference);
    if (watch.watched_fd < 0) return;
    // A description of the pipe of this process's own: a lock on the
    // inherited one would be shared with the scripts that inherit it too.
    const std::string path = "/proc/self/fd/" + std::to_string(watch.watched_fd);
    const int own = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) return;
    if (retry_unless_interrupted([&] { return flock(own, LOCK_SH); }) != 0) {
        close(own);
        return;
    }
    watch.member_fd = own;
}

bool start_watch(build_watch& watch) {
    int fds[2];
    if (pipe(fds) != 0) {
        unsetenv(build_watch_variable);
        return false;
    }
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);  // scripts get the read end only
    watch.owned_fd = fds[1];
    watch.own_read_fd = fds[0];
    setenv(build_watch_variable, descriptor_reference(fds[0]).c_str(), 1);
    return true;
}

bool build_gone(const build_watch& watch) {
    if (watch.watched_fd < 0 || !ended(watch.watched_fd)) return false;
    note_interrupt(SIGTERM);
    return true;
}

void end_build_watch(build_watch& watch) {
    if (watch.owned_fd < 0 || watch.own_read_fd < 0) return;
    const char byte = 0;
    retry_on_interrupt([&] { return write(watch.owned_fd, &byte, 1); });
    close(watch.own_read_fd);
    watch.own_read_fd = -1;
}

bool build_members_ended(const build_watch& watch) {
    const int owned_fd = watch.owned_fd;
    if (owned_fd < 0) return true;
    // Every member holds a shared lock on the pipe: the exclusive one is
    // granted once none is left.
    if (flock(owned_fd, LOCK_EX | LOCK_NB) != 0) return false;
    flock(owned_fd, LOCK_UN);
    return true;
}

}  // namespace ombu
