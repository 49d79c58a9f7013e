// What a build has done, for a person at a terminal: the outermost build whose
// standard error is a terminal keeps a status line at the bottom
// ("[finished/known] running N: NAME"), ends with a summary line and lists the
// targets whose own script failed. Its nested builds tell it what their job
// loops do over the progress channel (base/progress_channel.hpp); into a pipe
// or a file nothing of this is shown and no channel is made.
//
// The job loops session.report the same events whatever the process: a member sends
// them, the outermost build that shows progress counts them, any other
// process ignores them.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "base/diagnostics.hpp"
#include "runner/job.hpp"
#include "scheduler/build_session.hpp"

namespace ombu {

// Variable that, set to anything but the empty text, turns the status line
// off (the summary and the list of failures stay).
inline constexpr const char* no_status_variable = "OMBUNOSTATUS";

// What the display depends on in the environment the process started with.
struct display_environment {
    const char* term = nullptr;       // TERM
    const char* channel = nullptr;    // the progress channel's variable
    const char* no_status = nullptr;  // no_status_variable
};

// For the outermost build: shows progress when standard error is a terminal
// and no build that shows its own is named in the environment (a leftover's)
// (the status line also needs the silent flag off and OMBUNOSTATUS unset or
// empty); drops an inherited channel otherwise.
void start_progress_display(build_session& session, const display_environment& environment);
// For a member: reports over the channel it inherited (channel: the
// variable's value).
void join_progress(build_session& session, const char* channel);

// For the outermost build, once its build has ended: the last messages, then
// the status line goes and (not interrupted) the summary and the failures.
void finish_progress_display(build_session& session, bool interrupted);

// A member whose command failed: the job whose script ran it failed
// because of what failed here, not by its script alone.
void report_nested_failure(build_session& session);

// The job loop's events.
void progress_jobs_known(build_session& session, std::size_t count);
void progress_job_ended_unstarted(build_session& session,
                                  bool failed);  // a launch that failed, or had nothing to do
void progress_script_started(build_session& session, const Job& job);
enum class script_outcome { committed, failed, stopped };
// pid: the script's, which the job no longer holds; child_end and status as
// wait_for_child gives them, for a failed script.
void progress_script_ended(build_session& session, pid_t pid, script_outcome outcome,
                           int child_end = 0, int status = 0);

// The descriptor on which nested builds' messages arrive; -1 when none.
int progress_message_fd(const build_session& session);
// Takes the messages that have arrived and shows the new state.
void take_progress_messages(build_session& session);

}  // namespace ombu
