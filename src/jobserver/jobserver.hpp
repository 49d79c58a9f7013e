// Client of the job-server pipe shared with make and with nested builds:
// one token byte per job slot beyond each process's implicit slot.
#pragma once

#include "base/build_watch.hpp"
#include "base/diagnostics.hpp"
#include "jobserver/token_reader.hpp"

namespace ombu {

// The job server as one process sees it: the pipe it shares with make and
// with the other processes of the build, its own implicit slot, and, in the
// build that made the pipe, the tokens due back at the end.
struct job_server {
    job_server(const reporter& report, const build_watch& watch) : report(report), watch(watch) {}
    job_server(const job_server&) = delete;
    job_server& operator=(const job_server&) = delete;

    const reporter& report;            // for its traces and warnings
    const build_watch& watch;          // its waits end when the build does
    int fds[2] = {-1, -1};             // read end, write end; -1 for none
    bool implicit_free = true;         // no job of this process runs in its own slot
    bool implicit_given_back = false;  // the implicit slot is lent to the pipe
    long expected_tokens = -1;         // due back in a pipe this process made; -1 for none
    token_reader reader;               // this process's own description of the pipe
};

// Reads count (1 or 2) descriptor numbers from text; prints an ERROR line and
// returns false when the list is malformed.
bool parse_fd_list(const reporter& report, const char* text, int* fds, int count);

// Creates a new job-server pipe for a limit of `jobs` parallel jobs and fills
// it with jobs - 1 tokens. A limit of 0 and a failed pipe are FATAL (false).
// When the tokens do not fit even in a grown pipe, a WARNING names the limit
// actually used and the set-up goes on. max_pipe_size > 0 caps the pipe's
// capacity in bytes (it exists for tests of that path).
bool create_jobserver(job_server& server, unsigned long jobs, long max_pipe_size = 0);

// Joins an inherited job server described by `text`: a descriptor list
// ("R,W" or "N") or, when fifo_allowed, "fifo:PATH". False only for a
// malformed list (ERROR printed). Descriptors that are not open on one pipe
// (or one socket), or a FIFO that cannot be opened, get one WARNING and leave
// the server's descriptors at -1.
bool adopt_jobserver(job_server& server, const char* text, bool fifo_allowed);

// For the build that created the job server, when it ends: every token must
// be back in the pipe. A shortfall is given a moment to come back (longer
// after an interrupt, while the nested builds stop); then a shortfall or a
// surplus gets a WARNING naming both numbers.
void audit_jobserver(job_server& server, bool interrupted);

}  // namespace ombu
