/*
 * Sets up, joins, drops and uses the progress channel named in OMBUPROGRESS; named_channel accepts
 * the named descriptor only while fstat still shows that socket.
 */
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

int named_channel(const char* reference) { return named_descriptor(reference, S_IFSOCK); }

}  // namespace

bool open_progress_channel(progress_channel& channel, const char* reference) {
    // Dropping first marks any inherited channel close-on-exec, so the scripts of this build never
    // get the outer one.
    drop_progress_channel(reference);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    // Scripts get the sending end only; nothing is ever sent the other way.
    fcntl(fds[1], F_SETFD, 0);
    channel.receive_fd = fds[0];
    // Join and drop check a process's descriptor against this number, device and inode.
    setenv(progress_channel_variable, descriptor_reference(fds[1]).c_str(), 1);
    return true;
}

bool progress_channel_inherited(const char* reference) { return named_channel(reference) >= 0; }

void join_progress_channel(progress_channel& channel, const char* reference) {
    channel.send_fd = named_channel(reference);
}

void drop_progress_channel(const char* reference) {
    const int inherited = named_channel(reference);
    // Close-on-exec keeps the descriptor open here but out of the scripts; unsetenv hides its
    // name.
    if (inherited >= 0) fcntl(inherited, F_SETFD, FD_CLOEXEC);
    unsetenv(progress_channel_variable);
}

void send_progress(const progress_channel& channel, std::string_view message) {
    if (channel.send_fd < 0) return;
    (void)!send(channel.send_fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void receive_progress(const progress_channel& channel,
                      const std::function<void(std::string_view)>& take) {
    if (channel.receive_fd < 0) return;
    char message[4096];
    for (;;) {
        // MSG_DONTWAIT makes an empty queue end the loop with EAGAIN; a datagram longer than 4096
        // bytes is cut to the buffer.
        const ssize_t got = recv(channel.receive_fd, message, sizeof message, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR) continue;
            return;
        }
        take(std::string_view(message, static_cast<std::size_t>(got)));
    }
}

}  // namespace ombu
