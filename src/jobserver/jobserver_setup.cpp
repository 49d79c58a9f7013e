// Setting up the job server at start-up: a new pipe for -j N, or joining the
// one that make or a parent build hands down.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/build_watch.hpp"
#include "base/descriptor_flags.hpp"
#include "base/diagnostics.hpp"
#include "base/file_identity.hpp"
#include "base/file_io.hpp"
#include "base/file_status.hpp"
#include "base/pipes.hpp"
#include "jobserver/jobserver.hpp"

namespace ombu {

namespace {

// Makes room for `tokens` bytes in the pipe as far as the system lets an
// ordinary user; max_size > 0 instead sets the capacity to at most that.
void fit_pipe(int fd, unsigned long tokens, long max_size) {
    if (max_size > 0) {
        set_pipe_capacity(fd, static_cast<int>(std::min<long>(max_size, INT_MAX)));
        return;
    }
    const std::optional<int> capacity = pipe_capacity(fd);
    if (!capacity) return;
    // The system refuses sizes beyond its per-user limit; halve the request
    // until it fits or no longer beats what the pipe already holds.
    for (unsigned long wanted = std::min<unsigned long>(tokens, INT_MAX);
         wanted > static_cast<unsigned long>(*capacity); wanted /= 2) {
        if (set_pipe_capacity(fd, static_cast<int>(wanted))) return;
    }
}

// Writes up to `tokens` NUL bytes without blocking; the number written. The
// pipe is still private to this process, so its mode may change for a while.
unsigned long fill_pipe(int fd, unsigned long tokens) {
    set_nonblocking(fd, true);
    static const char zeros[4096] = {};
    unsigned long written = 0;
    while (written < tokens) {
        size_t chunk = static_cast<size_t>(std::min<unsigned long>(tokens - written, sizeof zeros));
        const ssize_t result = write_retrying(fd, zeros, chunk);
        if (result <= 0) break;
        written += static_cast<unsigned long>(result);
    }
    set_nonblocking(fd, false);
    return written;
}

// The identity of the pipe, FIFO or socket that fd is open on, in a mode that
// allows reading (or writing); none when it is not. Make closes its
// job-server descriptors for recipes that it does not know to be recursive,
// and the numbers may then name unrelated files.
std::optional<file_identity> pipe_end(int fd, bool reading) {
    const std::optional<int> flags = status_flags(fd);
    if (!flags) return std::nullopt;
    const int mode = *flags & O_ACCMODE;
    if (mode != O_RDWR && mode != (reading ? O_RDONLY : O_WRONLY)) return std::nullopt;
    const std::optional<struct stat> status = status_of(fd);
    if (!status || !(S_ISFIFO(status->st_mode) || S_ISSOCK(status->st_mode))) return std::nullopt;
    return identity_of_status(*status);
}

// Both descriptors are ends of one and the same pipe, or both stand for one
// socket, which carries tokens both ways. Two different sockets are refused:
// whether they are the ends of one pair cannot be told.
bool is_jobserver_pipe(const int fds[2]) {
    const std::optional<file_identity> read_end = pipe_end(fds[0], true);
    return read_end && read_end == pipe_end(fds[1], false);
}

// make 4.4 and later name a FIFO instead of passing descriptors. Its
// descriptor is left open across exec so that scripts get it in OMBUFLAGS.
void adopt_fifo(job_server& server, const char* path) {
    const reporter& report = server.report;
    opened_file fifo = open_file(path, O_RDWR | O_NONBLOCK);
    if (!fifo.fd.held()) {
        diagnostic_prefix(report, log_level::warning)
            << path << ": " << std::strerror(fifo.error) << "; running without a jobserver.\n";
        return;
    }
    const std::optional<struct stat> status = status_of(fifo.fd.get());
    if (!status || !S_ISFIFO(status->st_mode)) {
        diagnostic_prefix(report, log_level::warning)
            << path << ": Not a FIFO; running without a jobserver.\n";
        return;
    }
    // Blocking like any other job-server descriptor that scripts inherit.
    set_nonblocking(fifo.fd.get(), false);
    server.fds[0] = fifo.fd.release();
    server.fds[1] = server.fds[0];
}

// Bytes waiting in the pipe; -1 when they cannot be counted.
long tokens_in_pipe(const job_server& server) { return bytes_in_pipe(server.fds[0]).value_or(-1); }

}  // namespace

bool create_jobserver(job_server& server, unsigned long jobs, long max_pipe_size) {
    const reporter& report = server.report;
    if (jobs == 0) {
        diagnostic_prefix(report, log_level::fatal) << "Invalid job limit.\n";
        return false;
    }
    pipe_ends ends = open_pipe();
    if (ends.error != 0) {
        report_system_error(report, "pipe", ends.error, nullptr, log_level::fatal);
        return false;
    }
    // Held for the rest of the process, and by the scripts it starts.
    server.fds[0] = ends.read_end.release();
    server.fds[1] = ends.write_end.release();

    // jobs - 1 tokens; the implicit slot of this process is the last job.
    unsigned long tokens = jobs - 1;
    if (tokens > 0) fit_pipe(server.fds[1], tokens, max_pipe_size);
    unsigned long written = fill_pipe(server.fds[1], tokens);
    if (report.debug) {
        for (unsigned long i = 0; i < written; ++i) {
            diagnostic_prefix(report, log_level::info) << "Vacated a job slot to the jobserver.\n";
        }
    }
    server.expected_tokens = static_cast<long>(written);
    if (written < tokens) {
        diagnostic_prefix(report, log_level::warning)
            << "Job limit " << jobs << " does not fit in the jobserver pipe; using " << written + 1
            << ".\n";
    }
    return true;
}

bool adopt_jobserver(job_server& server, const char* text, bool fifo_allowed) {
    const reporter& report = server.report;
    static const char fifo_prefix[] = "fifo:";
    if (fifo_allowed && std::strncmp(text, fifo_prefix, sizeof fifo_prefix - 1) == 0) {
        adopt_fifo(server, text + sizeof fifo_prefix - 1);
        return true;
    }
    int fds[2] = {-1, -1};
    if (!parse_fd_list(report, text, fds, 2)) return false;
    if (!is_jobserver_pipe(fds)) {
        diagnostic_prefix(report, log_level::warning)
            << text << ": Not an open jobserver pipe; running without a jobserver.\n";
        return true;
    }
    server.fds[0] = fds[0];
    server.fds[1] = fds[1];
    return true;
}

void audit_jobserver(job_server& server, bool interrupted) {
    const long expected_tokens = server.expected_tokens;
    if (expected_tokens < 0) return;
    long found = tokens_in_pipe(server);
    if (!interrupted && found == expected_tokens) return;
    // Tokens still out come back as the last members of the build end: nested
    // builds stopping, or left behind by a killed script, and the processes
    // that take back slots given back during lock waits. Wait for them (a
    // member that never ends runs a script that never ends), but not for
    // ever.
    for (int waited_ms = 0; waited_ms < 20000; waited_ms += 5) {
        if (build_members_ended(server.watch) || (!interrupted && found == expected_tokens)) break;
        usleep(5000);
        found = tokens_in_pipe(server);
    }
    found = tokens_in_pipe(server);
    if (found < 0 || found == expected_tokens) return;
    diagnostic_prefix(server.report, log_level::warning)
        << "Job server: " << found << " tokens in the pipe at the end of the build; expected "
        << expected_tokens << ".\n";
}

}  // namespace ombu
