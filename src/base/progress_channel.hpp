// The channel on which the nested builds of a build tell its outermost build
// what they do, for the status line and the summary that it shows on a
// terminal. The outermost build makes a datagram socket pair: it keeps one
// end to itself (close-on-exec) and hands the other down to every script, named
// in OMBUPROGRESS ("FD:DEVICE:INODE") like the watch (base/build_watch.hpp).
//
// Sending never blocks and never fails loudly: each message goes in one
// datagram sent without waiting and without SIGPIPE, so a full queue drops it
// and a gone outermost build makes it fail; a count on a status line is all
// that is lost. Only members of a running build use it; any other process
// drops what it inherited, as it drops the job server.
#pragma once

#include <functional>
#include <string_view>

namespace ombu {

inline constexpr const char* progress_channel_variable = "OMBUPROGRESS";

// The channel as one process holds it; -1 for an end it does not hold.
struct progress_channel {
    int receive_fd = -1;  // the outermost build's end, to wait on
    int send_fd = -1;     // a member's end, inherited
};

// reference below: the value of OMBUPROGRESS when the process started (null
// for none).

// For an outermost build that shows progress: drops the inherited channel,
// makes its own and names its sending end in the environment. False when
// none could be made.
bool open_progress_channel(progress_channel& channel, const char* reference);

// For a member: sends on the channel named in the environment, when it is
// still that socket.
void join_progress_channel(progress_channel& channel, const char* reference);

// True when the environment names a channel that is still that socket: a
// process that a script of a build left running, which may still show its
// status line on the same terminal.
bool progress_channel_inherited(const char* reference);

// For any process that neither opened nor joined one: takes the inherited
// channel out of the environment and keeps its descriptor from the scripts.
void drop_progress_channel(const char* reference);

// Sends one message (a member); nothing happens when it cannot go.
void send_progress(const progress_channel& channel, std::string_view message);

// Hands every message waiting on the receiving end to take, without blocking.
void receive_progress(const progress_channel& channel,
                      const std::function<void(std::string_view)>& take);

}  // namespace ombu
