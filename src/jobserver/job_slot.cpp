#include "jobserver/job_slot.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/build_watch.hpp"
#include "base/diagnostics.hpp"
#include "base/file_io.hpp"
#include "base/interrupt.hpp"
#include "base/process.hpp"
#include "base/retry_on_interrupt.hpp"
#include "jobserver/jobserver.hpp"
#include "jobserver/token_reader.hpp"

namespace ombu {

namespace {

bool put_token(const job_server& server) {
    const char token = 0;
    return write_retrying(server.fds[1], &token, 1) == 1;
}

// Waits up to timeout_ms for the pipe to offer a token (or, when watch_build
// is set, for the build to end), then tries to take one.
bool take_token_within(job_server& server, int timeout_ms, bool watch_build) {
    pollfd watched[2] = {{server.fds[0], POLLIN, 0},
                         {watch_build ? server.watch.watched_fd : -1, POLLIN, 0}};
    if (poll(watched, 2, timeout_ms) < 0 && errno != EINTR) usleep(1000 * timeout_ms);
    return take_token(server.reader, server.fds[0]);
}

}  // namespace

job_slot::job_slot(job_slot&& other) noexcept
    : kind(std::exchange(other.kind, kind_t::none)), server(other.server) {}

job_slot& job_slot::operator=(job_slot&& other) noexcept {
    if (this != &other) {
        give_back();
        kind = std::exchange(other.kind, kind_t::none);
        server = other.server;
    }
    return *this;
}

void job_slot::give_back() {
    const kind_t held = std::exchange(kind, kind_t::none);
    switch (held) {
        case kind_t::none:
            return;
        case kind_t::implicit:
            server->implicit_free = true;
            trace(server->report, "Vacated implicit job slot that is this process itself.");
            return;
        case kind_t::token:
            // A job of this process ended while the implicit slot is given back: its
            // token stands for the implicit slot from now on.
            if (server->implicit_given_back) {
                server->implicit_given_back = false;
                trace(server->report, "Took back the lent job slot from an ended job.");
                return;
            }
            if (server->fds[1] != -1) put_token(*server);
            trace(server->report, "Vacated a job slot to the jobserver.");
            return;
    }
}

job_slot take_job_slot(job_server& server) {
    const reporter& report = server.report;
    if (server.implicit_free && !server.implicit_given_back) {
        server.implicit_free = false;
        trace(report, "Procured implicit job slot that is this process itself.");
        return job_slot(job_slot::kind_t::implicit, server);
    }
    if (server.fds[0] == -1) return {};
    pollfd query = {server.fds[0], POLLIN, 0};
    if (poll(&query, 1, 0) != 1 || (query.revents & POLLIN) == 0) return {};
    // Another process may have taken the token since the poll; take_token
    // then comes back empty-handed instead of waiting.
    const bool taken = take_token(server.reader, server.fds[0]);
    trace(report, taken ? "Procured a job slot from the jobserver."
                        : "Failed to procure a job slot from the jobserver.");
    if (!taken) return {};
    return job_slot(job_slot::kind_t::token, server);
}

bool give_back_implicit_slot(job_server& server) {
    if (server.implicit_given_back || server.fds[0] == -1 || server.fds[1] == -1) return false;
    if (!put_token(server)) return false;
    server.implicit_given_back = true;
    trace(server.report, "Lent the implicit job slot to the jobserver while waiting.");
    return true;
}

namespace {

// How long a process left to take back a slot waits for a token: tokens
// that do not come back within it were lost with a killed process.
constexpr int settling_ms = 15000;

// Takes one token, waiting for one as long as tokens may still come back.
bool take_token_when_one_comes(token_reader& reader, int token_fd) {
    for (int waited_ms = 0; waited_ms < settling_ms; waited_ms += 100) {
        pollfd query = {token_fd, POLLIN, 0};
        retry_on_interrupt([&] { return poll(&query, 1, 100); });
        if (take_token(reader, token_fd)) return true;
    }
    return false;
}

// The build stops while the implicit slot is given back. A nested build
// cannot wait for a token here: the tokens that would pay the slot back may
// be held by jobs of its own ancestors, whose scripts wait for it to end;
// and ending without it would leave one token too many in the pipe. A
// process of its own, a member of the build that holds nothing else, takes
// one token out of the pipe as soon as one comes, while this one ends. The
// outermost build has no ancestors, and no script of its own runs while it
// has its slot given back: it waits itself.
bool hand_over_implicit_slot(job_server& server) {
    const int token_fd = server.fds[0];
    if (server.watch.watched_fd < 0) return take_token_when_one_comes(server.reader, token_fd);
    return run_detached({token_fd, server.watch.member_fd}, [&server, token_fd] {
        forget_private_reader(server.reader);
        take_token_when_one_comes(server.reader, token_fd);
    });
}

}  // namespace

bool take_back_implicit_slot(job_server& server) {
    const reporter& report = server.report;
    if (!server.implicit_given_back) return true;
    for (;;) {
        if (take_token_within(server, 100, true)) break;
        if (interrupt_signal() != 0 || build_gone(server.watch)) {
            if (!take_token(server.reader, server.fds[0])) {
                const bool handed = hand_over_implicit_slot(server);
                trace(report, handed ? "Left the lent job slot to be taken back."
                                     : "Could not take back the lent job slot.");
            }
            server.implicit_given_back = false;
            return false;
        }
    }
    server.implicit_given_back = false;
    trace(report, "Took back the lent job slot.");
    return true;
}

}  // namespace ombu
