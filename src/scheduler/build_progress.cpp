/*
 * Turns the job loop's events into a status line, a closing summary and a list of failed scripts.
 * Each event is a short text message: a member sends it unparsed over the progress channel, the
 * displaying build parses it with apply_event into progress_state and redraws, and in none mode it
 * is dropped. Nested members' messages reach the displaying build through take_progress_messages
 * whenever progress_message_fd is readable, and finish_progress_display drains the last ones
 * before the summary. start_progress_display or join_progress sets the mode.
 */
#include "scheduler/build_progress.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/file_identity.hpp"
#include "base/process.hpp"
#include "base/progress_channel.hpp"
#include "base/status_row.hpp"

namespace ombu {

namespace {

// Device and inode as "device:inode" (device 2049, inode 17 gives "2049:17"), so the start
// message, keyed by the job's pending_id, and a nested build's "f" message, keyed by identity_of
// on parent_fd, can name the same job with the same text.
std::string job_key(const file_identity& id) {
    return std::to_string(static_cast<unsigned long long>(id.device)) + ':' +
           std::to_string(static_cast<unsigned long long>(id.inode));
}

// Any child_end other than child_exited takes status as a signal number, named by strsignal.
std::string how_it_ended(int child_end, int status) {
    if (child_end == child_exited) return "exit status " + std::to_string(status);
    return "signal " + std::to_string(status) + " (" + strsignal(status) + ')';
}

// The word up to the next space, taken off the front of text.
std::string_view next_word(std::string_view& text) {
    // With no space the whole text is the word and text becomes empty: "e 42 f exit status 1"
    // yields "e", "42", "f", leaving "exit status 1".
    const auto space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    return word;
}

// An empty word, or one with any non-digit, gives 0, so a malformed "k" message adds nothing.
std::size_t number_of(std::string_view word) {
    std::size_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

// Each end counts as finished; "x" only removes the running entry. A pid with no recorded start
// still counts toward rebuilt or failed, but its failure is not listed, its name and job being
// unknown. rebuilt_named counts rebuilt scripts whose start had NAMED 1.
void script_ended(progress_state& state, std::string_view pid, std::string_view outcome,
                  std::string_view how) {
    ++state.finished;
    for (auto it = state.running.begin(); it != state.running.end(); ++it) {
        if (it->pid != pid) continue;
        if (outcome == "c") {
            ++state.rebuilt;
            if (it->named) ++state.rebuilt_named;
        } else if (outcome == "f") {
            ++state.failed;
            state.failed_scripts.push_back({it->name, std::string(how), it->job});
        }
        state.running.erase(it);
        return;
    }
    if (outcome == "c") ++state.rebuilt;
    if (outcome == "f") ++state.failed;
}

// One message, as a member sends it:
//   "k N"                      N more jobs are known
//   "u 0" or "u 1"             a job ended without a script (1: failed)
//   "s PID NAMED JOB NAME"     a script started (NAMED 1: rebuilt whatever its state)
//   "e PID c", "e PID x"       it ended: committed, or stopped
//   "e PID f HOW"              it failed
//   "f JOB"                    a nested build under that job failed
void apply_event(progress_state& state, std::string_view message) {
    // kind is the first word; message keeps the rest.
    const std::string_view kind = next_word(message);
    if (kind == "k") {
        state.known += number_of(message);
    } else if (kind == "u") {
        ++state.finished;
        // A failure without a script is counted but never listed among failed_scripts.
        if (message == "1") ++state.failed;
    } else if (kind == "s") {
        const std::string_view pid = next_word(message);
        const std::string_view named = next_word(message);
        // The name is everything after the job key, so it may contain spaces.
        const std::string_view job = next_word(message);
        ++state.scripts;
        state.running.push_back(
            {std::string(pid), std::string(message), std::string(job), named == "1"});
    } else if (kind == "e") {
        const std::string_view pid = next_word(message);
        const std::string_view outcome = next_word(message);
        script_ended(state, pid, outcome, message);
    } else if (kind == "f") {
        // Job keys whose nested build failed; print_failed_scripts leaves out scripts of these
        // jobs.
        state.failed_below.insert(std::string(message));
    }
}

void redraw(progress_state& state) {
    if (!state.status_line) return;
    // A lost message must not show more finished than known.
    const std::size_t known = std::max(state.known, state.finished);
    // For example "[3/10] running 2: NAME", NAME being the most recently started script still
    // running.
    std::string text = '[' + std::to_string(state.finished) + '/' + std::to_string(known) + ']';
    if (!state.running.empty()) {
        text +=
            " running " + std::to_string(state.running.size()) + ": " + state.running.back().name;
    }
    show_status(state.row, text);
}

void send_event(progress_state& state, const std::string& message) {
    // Display mode counts its own events exactly as it counts a member's, through apply_event.
    switch (state.mode) {
        case progress_mode::none:
            return;
        case progress_mode::member:
            send_progress(state.channel, message);
            return;
        case progress_mode::display:
            apply_event(state, message);
            redraw(state);
            return;
    }
}

std::string targets(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " target" : " targets");
}

void print_summary(build_session& session) {
    const progress_state& state = session.progress;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - state.started;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", took.count());
    std::ostream& out = diagnostic_prefix(session.report, log_level::info);
    // "u 1" failures count without a script, so a failed launch alone reaches the last case. Three
    // rebuilt with one named gives "3 targets rebuilt, 0 failed".
    if (state.scripts == 0 && state.failed == 0) {
        out << "Nothing needed rebuilding, in " << seconds << ".\n";
    } else if (state.failed == 0 && state.rebuilt == state.rebuilt_named) {
        out << targets(state.rebuilt) << " rebuilt as named, nothing else needed rebuilding, in "
            << seconds << ".\n";
    } else {
        out << targets(state.rebuilt) << " rebuilt, " << state.failed << " failed, in " << seconds
            << ".\n";
    }
}

// The scripts that failed by themselves, not because a build they started
// failed: the causes, last, where a person looks.
void print_failed_scripts(build_session& session) {
    const progress_state& state = session.progress;
    for (const failed_script& failed : state.failed_scripts) {
        if (state.failed_below.count(failed.job) != 0) continue;
        diagnostic_prefix(session.report, log_level::error)
            << failed.name << ": Its script failed, " << failed.how << ".\n";
    }
}

}  // namespace

void start_progress_display(build_session& session, const display_environment& environment) {
    progress_state& state = session.progress;
    // A process left running by a script of a build that shows its own
    // progress on this terminal does not draw over it.
    if (!standard_error_is_terminal(environment.term) ||
        progress_channel_inherited(environment.channel) ||
        !open_progress_channel(state.channel, environment.channel)) {
        // Whenever no display starts, the channel named in the environment is dropped as well.
        drop_progress_channel(environment.channel);
        return;
    }
    state.mode = progress_mode::display;
    state.started = std::chrono::steady_clock::now();
    const char* off = environment.no_status;
    // Without the status row the mode is still display, so counts, summary and failures are kept.
    if (!session.report.silent && (off == nullptr || *off == '\0'))
        state.status_line = open_status_row(state.row);
    redraw(state);
}

void join_progress(build_session& session, const char* channel) {
    join_progress_channel(session.progress.channel, channel);
    // Only a joined channel with a send descriptor makes a member; otherwise the mode is left as
    // it was.
    if (session.progress.channel.send_fd >= 0) session.progress.mode = progress_mode::member;
}

void finish_progress_display(build_session& session, bool interrupted) {
    progress_state& state = session.progress;
    if (state.mode != progress_mode::display) return;
    // Messages members sent just before the end, not yet taken, count too.
    receive_progress(state.channel,
                     [&state](std::string_view message) { apply_event(state, message); });
    redraw(state);  // the last counts, drawn before the row goes
    if (state.status_line) close_status_row(state.row);
    state.status_line = false;
    // After an interrupt neither the summary nor the failure list is printed.
    if (interrupted) return;
    if (!session.report.silent) print_summary(session);
    print_failed_scripts(session);
    std::clog.flush();
}

void report_nested_failure(build_session& session) {
    file_identity parent_job;
    // Only a member whose parent job's pending file can be identified reports; its key matches the
    // one the parent's start message carried.
    if (session.progress.mode != progress_mode::member ||
        !identity_of(session.parent_fd, parent_job)) {
        return;
    }
    send_progress(session.progress.channel, "f " + job_key(parent_job));
}

void progress_jobs_known(build_session& session, std::size_t count) {
    // A count of zero sends nothing.
    if (count != 0) send_event(session.progress, "k " + std::to_string(count));
}

void progress_job_ended_unstarted(build_session& session, bool failed) {
    send_event(session.progress, failed ? "u 1" : "u 0");
}

void progress_script_started(build_session& session, const Job& job) {
    if (session.progress.mode == progress_mode::none) return;
    // NAMED is 1 for a job not judged (asked for always), 0 for a judged one.
    send_event(session.progress, "s " + std::to_string(job.running->pid) +
                                     (job.judged ? " 0 " : " 1 ") + job_key(job.pending_id) + ' ' +
                                     job.target);
}

void progress_script_ended(build_session& session, pid_t pid, script_outcome outcome, int child_end,
                           int status) {
    if (session.progress.mode == progress_mode::none) return;
    std::string message = "e " + std::to_string(pid);
    switch (outcome) {
        case script_outcome::committed:
            message += " c";
            break;
        case script_outcome::failed:
            message += " f " + how_it_ended(child_end, status);
            break;
        case script_outcome::stopped:
            message += " x";
            break;
    }
    send_event(session.progress, message);
}

// Members and processes without progress give -1, so the wait watches no message descriptor.
int progress_message_fd(const build_session& session) {
    return session.progress.mode == progress_mode::display ? session.progress.channel.receive_fd
                                                           : -1;
}

void take_progress_messages(build_session& session) {
    // Called when the wait reports that messages have arrived on progress_message_fd.
    progress_state& state = session.progress;
    receive_progress(state.channel,
                     [&state](std::string_view message) { apply_event(state, message); });
    redraw(state);
}

}  // namespace ombu
