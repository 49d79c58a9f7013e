/*
 * Builds the environment a job's script runs with: the inherited entries minus any OMBUFLAGS or
 * held-locks entries, then a fresh held-locks entry, then an OMBUFLAGS entry carrying the set
 * flags, the pending file's descriptor and the job server's descriptors.
 */
#include "runner/script_environment.hpp"

#include <cstring>

#include "jobserver/jobserver.hpp"

namespace ombu {

namespace {

bool names_variable(const char* entry, const char* variable) {
    const auto length = std::strlen(variable);
    // The check for '=' keeps a longer name that shares the prefix, such as OMBUFLAGSX, from
    // matching; entry[length] lies within the entry because the first length characters matched.
    return std::strncmp(entry, variable, length) == 0 && entry[length] == '=';
}

}  // namespace

std::string ombuflags_entry(const launch_context& context, int pending_fd) {
    const reporter& report = context.report;
    const job_server& jobs = context.jobs;
    std::string entry = "OMBUFLAGS=";
    if (context.keep_going) entry += " --keep-going";
    if (report.debug) entry += " --debug";
    if (report.silent) entry += " --silent";
    if (report.verbose) entry += " --verbose";
    // Appended piece by piece: g++ 12 at -O3 warns falsely on "text" + string.
    entry += " --ombuparent-fd=";
    entry += std::to_string(pending_fd);
    // The second descriptor is added only after the first: fds {3,4} give " --jobserver-fds=3,4",
    // fds {3,-1} give " --jobserver-fds=3".
    if (jobs.fds[0] != -1) {
        entry += " --jobserver-fds=";
        entry += std::to_string(jobs.fds[0]);
        if (jobs.fds[1] != -1) {
            entry += ',';
            entry += std::to_string(jobs.fds[1]);
        }
    }
    return entry;
}

std::vector<std::string> script_environment(const launch_context& context,
                                            const char* const* inherited,
                                            const file_identity& job_lock,
                                            const std::string& job_lock_name, int pending_fd) {
    std::vector<std::string> entries;
    // The inherited array must end with a null pointer.
    for (auto entry = inherited; *entry != nullptr; ++entry) {
        if (names_variable(*entry, "OMBUFLAGS") || names_variable(*entry, held_locks_variable)) {
            continue;
        }
        entries.emplace_back(*entry);
    }
    entries.push_back(held_locks_entry(context.locks, job_lock, job_lock_name));
    entries.push_back(ombuflags_entry(context, pending_fd));
    return entries;
}

}  // namespace ombu
