// Making pipes and sizing their buffers.
#pragma once

#include <optional>

#include "base/owned_fd.hpp"

namespace ombu {

struct pipe_ends {
    owned_fd read_end;
    owned_fd write_end;
    int error = 0;  // the error number when no pipe was made, 0 otherwise
};

// A new pipe; flags as pipe2(2) takes them (O_CLOEXEC, O_NONBLOCK), none by
// default: both ends are then inherited by the programs executed.
pipe_ends open_pipe(int flags = 0);

// The bytes that the pipe open on fd holds before writes wait; none when the
// system cannot tell.
std::optional<int> pipe_capacity(int fd);

// The bytes waiting to be read from the pipe open on fd; none when they
// cannot be counted.
std::optional<int> bytes_in_pipe(int fd);

// Asks for a buffer of at least size bytes (the system rounds up); false
// when it refuses, as beyond an ordinary user's limit, or cannot size pipes.
bool set_pipe_capacity(int fd, int size);

}  // namespace ombu
