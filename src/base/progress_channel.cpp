#include "base/progress_channel.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/named_descriptor.hpp"

namespace ombu {

namespace {

int receive_fd = -1;  // the outermost build's end
int send_fd = -1;     // a member's end, inherited

int named_channel(const char* reference) { return named_descriptor(reference, S_IFSOCK); }

}  // namespace

bool open_progress_channel(const char* reference) {
    drop_progress_channel(reference);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    // Scripts get the sending end only; nothing is ever sent the other way.
    fcntl(fds[1], F_SETFD, 0);
    receive_fd = fds[0];
    setenv(progress_channel_variable, descriptor_reference(fds[1]).c_str(), 1);
    return true;
}

bool progress_channel_inherited(const char* reference) { return named_channel(reference) >= 0; }

void join_progress_channel(const char* reference) { send_fd = named_channel(reference); }

void drop_progress_channel(const char* reference) {
    const int inherited = named_channel(reference);
    if (inherited >= 0) fcntl(inherited, F_SETFD, FD_CLOEXEC);
    unsetenv(progress_channel_variable);
}

bool progress_channel_joined() { return send_fd >= 0; }

void send_progress(std::string_view message) {
    if (send_fd < 0) return;
    (void)!send(send_fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

int progress_receive_fd() { return receive_fd; }

void receive_progress(const std::function<void(std::string_view)>& take) {
    if (receive_fd < 0) return;
    char message[4096];
    for (;;) {
        const ssize_t got = recv(receive_fd, message, sizeof message, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR) continue;
            return;
        }
        take(std::string_view(message, static_cast<std::size_t>(got)));
    }
}

}  // namespace ombu
