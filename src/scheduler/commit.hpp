// Ending a job: its output becomes the target, or is thrown away.
#pragma once

#include <string>

#include "base/diagnostics.hpp"
#include "runner/job.hpp"
#include "scheduler/build_session.hpp"

namespace ombu {

// For a script that exited with status 0: true when its output and its
// records took their places; otherwise the failure is reported and the job
// ends as a failed one. Either way the job lets go of its lock and slot.
bool commit_job(Job& job, build_session& session);
// For a script that failed, was killed or was stopped: the job fails.
void fail_job(Job& job, build_session& session);
// For a script that was stopped because the build was interrupted: failed, and
// its pending prerequisites file removed too, without a word (the outermost
// build says once that it was interrupted).
void abandon_job(Job& job, const build_session& session);

// The line after a failed script's "Not done.": how its child ended, as
// wait_for_child tells it (base/process.hpp).
void report_script_end(build_session& session, const Job& job, int child_end, int status);

// True for a target that this process has rebuilt. Its modification time can
// equal the one recorded by an earlier build within the same second although
// its contents changed, so the time alone does not show it unchanged.
bool committed_here(const build_session& session, const std::string& target);

}  // namespace ombu
