// Taking one token from the job-server pipe without ever waiting for one.
#pragma once

#include "base/file_identity.hpp"
#include "base/owned_fd.hpp"

namespace ombu {

// A second open file description of the job-server pipe, opened non-blocking
// for this process alone, with the identity of the pipe it belongs to.
struct token_reader {
    owned_fd fd;
    int source = -1;
    file_identity pipe;
};

// Reads one byte from the pipe whose shared read end is fd; true when a byte
// was read. An empty pipe gives false at once. The shared descriptor's open
// file description stays as it is (other processes of the job server use it
// in blocking mode): the read goes through a private non-blocking one, or,
// for a socket, is a single read that does not wait.
bool take_token(token_reader& reader, int fd);

// The fallback when no private description can be had: a blocking read of fd
// that a repeating timer interrupts within milliseconds.
bool take_token_with_timer(int fd);

// In a process just forked that has closed the private description: the next
// take_token opens one of its own.
void forget_private_reader(token_reader& reader);

}  // namespace ombu
