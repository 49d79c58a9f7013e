#include "scheduler/commit.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>

#include "base/diagnostics.hpp"
#include "base/directory_tree.hpp"
#include "base/file_io.hpp"
#include "base/file_status.hpp"
#include "base/file_system.hpp"
#include "base/process.hpp"
#include "database/failure_marks.hpp"
#include "database/job_seal.hpp"
#include "database/layout.hpp"
#include "fingerprint/fingerprint.hpp"
#include "runner/script_hints.hpp"

namespace ombu {

namespace {

// What every ending of a job does last: the job's script is no longer its
// own; it lets go of its lock and gives its slot back, as the values go.
void release_job(Job& job) { job.running.reset(); }

// A commit that went wrong half way: whatever earlier steps did stays done.
bool abandon_commit(Job& job) {
    remove_tree(job.output_name);
    release_job(job);
    return false;
}

// The job ends here for whatever its script left running: the pending file
// takes no more records (database/job_seal.hpp) and keeps the launch's time.
// 0 when it is sealed or not there, else the error number.
int seal_job(const Job& job) {
    const opened_file pending = open_file(job.pending_name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (!pending.fd.held()) return pending.error == ENOENT ? 0 : pending.error;
    return seal_pending_file(pending.fd.get(), &job.launched_at);
}

}  // namespace

bool committed_here(const build_session& session, const std::string& target) {
    return !session.committed.empty() && session.committed.count(target) != 0;
}

bool commit_job(Job& job, build_session& session) {
    if (const int error = seal_job(job); error != 0) {
        report_system_error(session.report, job.pending_name, error,
                            "Unable to seal database file");
        return abandon_commit(job);
    }
    if (!status_of_name(job.output_name)) {
        // The script wrote nothing: the target becomes an empty file. A failure
        // here shows when the output is renamed.
        hint_target_written_directly(session.report, job);
        open_file(job.output_name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    }
    if (is_directory(job.target) && remove_tree(job.target) != 0) {
        report_system_error(session.report, job.target, errno,
                            "Unable to remove contents of target directory");
        return abandon_commit(job);
    }
    session.fingerprints.forget(job.target);
    // The old records go first and the new ones come last, so that a build
    // killed at any instant leaves the old pair, the new pair, or a target
    // without records, which the next build rebuilds: never new records beside
    // the old target. The pending file keeps the name a target meanwhile, so
    // it must be there before anything goes.
    if (!status_of_name(job.pending_name)) {
        report_system_error(session.report, job.pending_name, errno,
                            "Unable to rename database file");
        return abandon_commit(job);
    }
    if (std::remove(job.prerequisites_name.c_str()) != 0 && errno != ENOENT) {
        report_system_error(session.report, job.prerequisites_name, errno,
                            "Unable to remove database file");
        return abandon_commit(job);
    }
    if (const int error = rename_entry(job.output_name, job.target); error != 0) {
        report_system_error(session.report, job.target, error, "Unable to rename target file");
        return abandon_commit(job);
    }
    if (const int error = rename_entry(job.pending_name, job.prerequisites_name); error != 0) {
        report_system_error(session.report, job.pending_name, error,
                            "Unable to rename database file");
        return abandon_commit(job);
    }
    session.committed.insert(job.target);
    clear_failure_mark(job.target);
    if (!session.report.silent)
        diagnostic_prefix(session.report, log_level::info) << job.target << ": Ombune.\n"
                                                           << std::flush;
    release_job(job);
    return true;
}

namespace {

void end_failed_job(Job& job, const std::string& build_name) {
    seal_job(job);
    mark_failed(build_name, job.target);
    remove_tree(job.output_name);
    release_job(job);
}

}  // namespace

void fail_job(Job& job, build_session& session) {
    diagnostic_prefix(session.report, log_level::error) << job.target << ": Not done.\n";
    end_failed_job(job, session.build_name);
}

void abandon_job(Job& job, const build_session& session) {
    std::remove(job.pending_name.c_str());
    end_failed_job(job, session.build_name);
}

void report_script_end(build_session& session, const Job& job, int child_end, int status) {
    std::ostream& out = diagnostic_prefix(session.report, log_level::info) << job.script << ": ";
    if (child_end == child_exited) {
        out << "Exited with status " << status << ".\n";
        return;
    }
    out << "Killed by signal " << status << " (" << strsignal(status) << ')'
        << (child_end == child_dumped ? ", core dumped" : "") << ".\n";
}

}  // namespace ombu
