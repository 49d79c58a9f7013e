#include "scheduler/build_targets.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string_view>
#include <unordered_set>

#include "base/build_watch.hpp"
#include "base/diagnostics.hpp"
#include "base/interrupt.hpp"
#include "base/process.hpp"
#include "database/failure_marks.hpp"
#include "database/layout.hpp"
#include "fingerprint/fingerprint.hpp"
#include "jobserver/job_slot.hpp"
#include "jobserver/jobserver.hpp"
#include "runner/job.hpp"
#include "runner/launch_job.hpp"
#include "runner/script_hints.hpp"
#include "scheduler/build_progress.hpp"
#include "scheduler/commit.hpp"
#include "scheduler/dry_judgement.hpp"
#include "scheduler/launch_lock.hpp"
#include "scheduler/needs_rebuild.hpp"
#include "scheduler/waiting.hpp"

namespace ombu {

namespace {

using job_list = std::vector<Job>;

// The jobs of one call and how far the loop has got with them: every job
// before next_to_start has been offered to the launch, every job before
// next_to_await has ended.
struct job_loop {
    build_session& session;
    job_list jobs{};
    std::size_t next_to_start = 0;
    std::size_t next_to_await = 0;
    std::vector<file_identity> launched_locks{};  // lock files of the jobs launched so far
    // Jobs in a row that were put off because another process holds their
    // target's lock, each moved behind the jobs not yet offered.
    std::size_t put_off = 0;
    bool deferred = false;  // every job left was put off: await a job or a moment
    bool result = true;
};

// How often jobs put off for another process's lock are offered again.
constexpr int lock_retry_ms = 50;

void trace_call(bool always, build_session& session, const std::vector<const char*>& names) {
    std::ostream& out = diagnostic_prefix(session.report, log_level::info);
    out << (always ? "OMBU: >" : "OMBU-IFCHANGE-INTERNAL: >");
    for (const char* name : names) {
        if (is_source_file(session.fingerprints, name)) {
            out << " (" << name << ')';
        } else {
            out << ' ' << name;
        }
    }
    out << "<\n" << std::flush;
}

// Judges every name, a name given twice only once, and makes the jobs.
void judge_names(bool always, const std::vector<const char*>& names, job_loop& loop) {
    std::unordered_set<std::string_view> seen;
    for (const char* name : names) {
        if (interrupt_signal() != 0) {
            loop.result = false;
            return;
        }
        if (names.size() > 1 && !seen.insert(name).second) continue;
        const verdict judged = judge_target(always, loop.session, name);
        switch (judged.decision) {
            case rebuild_decision::up_to_date:
                break;
            case rebuild_decision::rebuild: {
                Job job(name);
                if (!always) {
                    job.judged = true;
                    job.judged_prerequisites = judged.records_seen;
                }
                // A target that failed earlier in this build fails again at once.
                if (skip_failed_target(loop.session.report, loop.session.watch,
                                       loop.session.build_name, job.target)) {
                    loop.result = false;
                    break;
                }
                loop.jobs.push_back(std::move(job));
                break;
            }
            case rebuild_decision::cycle:
                loop.result = false;
                break;
        }
    }
}

bool any_running(const job_loop& loop) {
    for (std::size_t i = loop.next_to_await; i < loop.next_to_start; ++i) {
        if (loop.jobs[i].running) return true;
    }
    return false;
}

// Offers the job at next_to_start to the launch, with the slot taken for it;
// the slot goes to the job when its script runs, and back as it came
// otherwise. A job whose target is locked by another process is put off
// behind the others not yet offered, so that they run meanwhile. The launch
// waits for a lock only when no script of this call runs and every other job
// left was put off too (a process whose scripts run never waits for a lock:
// one of its scripts may hold what the lock's holder waits for). False when
// every job left was put off while scripts run: one of them, or a moment, is
// awaited first.
bool start_job(job_loop& loop, job_slot slot) {
    Job& job = loop.jobs[loop.next_to_start];
    // Failed since it was judged (in a nested judgement, or another process).
    if (skip_failed_target(loop.session.report, loop.session.watch, loop.session.build_name,
                           job.target)) {
        ++loop.next_to_start;
        loop.result = false;
        progress_job_ended_unstarted(loop.session, false);
        return true;
    }
    const std::size_t left = loop.jobs.size() - loop.next_to_start;
    const bool last_chance = loop.put_off + 1 >= left;
    target_lock lock;
    const launch_lock locked = lock_for_launch(job, loop.session, loop.launched_locks,
                                               last_chance && !any_running(loop), lock);
    if (locked == launch_lock::busy) {
        if (!last_chance) {
            std::rotate(loop.jobs.begin() + static_cast<std::ptrdiff_t>(loop.next_to_start),
                        loop.jobs.begin() + static_cast<std::ptrdiff_t>(loop.next_to_start) + 1,
                        loop.jobs.end());
            ++loop.put_off;
            return true;
        }
        loop.put_off = 0;
        loop.deferred = true;
        return false;
    }
    loop.put_off = 0;
    ++loop.next_to_start;
    switch (locked) {
        case launch_lock::duplicate:
            // Another spelling of a target this call has launched: built once.
        case launch_lock::done:
            // Committed by another job since it was judged: built once.
            progress_job_ended_unstarted(loop.session, false);
            return true;
        case launch_lock::failed:
            break;
        case launch_lock::locked:
        case launch_lock::busy:
            break;
    }
    // Another spelling of a target whose launch failed is not tried again.
    if (lock.identified()) loop.launched_locks.push_back(lock.identity());
    const launch_result launched = locked == launch_lock::locked
                                       ? launch_job(job,
                                                    {.report = loop.session.report,
                                                     .jobs = loop.session.jobs,
                                                     .locks = loop.session.locks,
                                                     .fingerprints = loop.session.fingerprints,
                                                     .watch = loop.session.watch,
                                                     .keep_going = loop.session.keep_going},
                                                    std::move(lock))
                                       : launch_result::failed;
    switch (launched) {
        case launch_result::launched:
            job.running->slot = std::move(slot);
            progress_script_started(loop.session, job);
            return true;
        case launch_result::failed:
            mark_failed(loop.session.build_name, job.target);
            break;
        case launch_result::not_started:
            break;
    }
    loop.result = false;
    progress_job_ended_unstarted(loop.session, true);
    return true;
}

// Starts jobs while slots are free. True when the loop is to await a job next.
bool start_jobs(job_loop& loop) {
    for (;;) {
        if (interrupt_signal() != 0 || build_gone(loop.session.watch)) return true;
        job_slot slot = take_job_slot(loop.session.jobs);
        if (!slot.held()) return loop.next_to_await != loop.next_to_start;
        if (!start_job(loop, std::move(slot))) return true;
        if (loop.next_to_start == loop.jobs.size()) return true;
    }
}

Job* running_job(job_loop& loop, pid_t pid) {
    for (std::size_t i = loop.next_to_await; i < loop.next_to_start; ++i) {
        if (loop.jobs[i].running && loop.jobs[i].running->pid == pid) return &loop.jobs[i];
    }
    return nullptr;
}

// Waiting failed: no child is left to end the jobs still marked running, so
// they fail now rather than being waited for again and again.
void abandon_running_jobs(job_loop& loop) {
    for (std::size_t i = loop.next_to_await; i < loop.next_to_start; ++i) {
        Job& job = loop.jobs[i];
        if (!job.running) continue;
        progress_script_ended(loop.session, job.running->pid, script_outcome::stopped);
        fail_job(job, loop.session);
        loop.result = false;
    }
}

void await_job(job_loop& loop) {
    while (loop.next_to_await < loop.next_to_start && !loop.jobs[loop.next_to_await].running) {
        ++loop.next_to_await;
    }
    if (loop.next_to_await == loop.next_to_start) return;
    // While jobs wait to start, a token that another process gives back ends
    // the wait as well as a child's end does: the slot is not left idle.
    const bool may_start =
        loop.next_to_start != loop.jobs.size() && !loop.deferred && loop.session.jobs.fds[0] != -1;
    // Otherwise only a child's end can let the loop go on: an implicit slot
    // that none of its scripts uses is given back meanwhile. Jobs put off for
    // a lock held elsewhere are offered again after a moment: nothing tells
    // when another process lets go of a lock.
    const child_wait waited =
        wait_for_script(loop.session,
                        {.input_fd = may_start ? loop.session.jobs.fds[0] : -1,
                         .watched_fd = loop.session.watch.watched_fd,
                         .message_fd = progress_message_fd(loop.session),
                         .timeout_ms = loop.deferred ? lock_retry_ms : -1,
                         .until_interrupt = true},
                        !may_start && loop.session.jobs.implicit_free);
    switch (waited.outcome) {
        case wait_outcome::input:
            return;
        case wait_outcome::message:
            take_progress_messages(loop.session);
            return;
        case wait_outcome::timed_out:
            loop.deferred = false;
            loop.put_off = 0;
            return;
        case wait_outcome::watch:
            build_gone(loop.session.watch);  // notes the interrupt: the loop stops the jobs
            return;
        case wait_outcome::none:
        case wait_outcome::failed:
            loop.deferred = false;
            loop.put_off = 0;
            if (waited.error == EINTR && interrupt_signal() != 0)
                return;  // the loop stops the jobs
            report_system_error(loop.session.report, waited.error);
            loop.result = false;
            abandon_running_jobs(loop);
            return;
        case wait_outcome::reaped:
            break;
    }
    loop.deferred = false;
    loop.put_off = 0;
    const pid_t pid = waited.pid;
    if (loop.session.report.debug) {
        diagnostic_prefix(loop.session.report, log_level::info)
            << "Reaped child process ID " << pid << ".\n";
    }
    Job* job = running_job(loop, pid);
    if (job == nullptr) {
        diagnostic_prefix(loop.session.report, log_level::error)
            << "Unknown child process ID " << pid << ".\n";
        return;
    }
    if (waited.child_end == child_exited && waited.status == 0) {
        const bool committed = commit_job(*job, loop.session);
        if (!committed) loop.result = false;
        progress_script_ended(loop.session, pid,
                              committed ? script_outcome::committed : script_outcome::stopped);
    } else if (interrupt_signal() != 0) {
        // Stopped by the interrupt, not failed on its own.
        abandon_job(*job, loop.session);
        loop.result = false;
        progress_script_ended(loop.session, pid, script_outcome::stopped);
    } else {
        fail_job(*job, loop.session);
        loop.result = false;
        report_script_end(loop.session, *job, waited.child_end, waited.status);
        hint_unstartable_script(loop.session.report, *job, waited.child_end, waited.status);
        progress_script_ended(loop.session, pid, script_outcome::failed, waited.child_end,
                              waited.status);
    }
}

// The process was interrupted: no job is started any more, the running
// scripts get the signal, and each is reaped and ends as a failure whose
// output and pending prerequisites file are removed.
void stop_jobs(job_loop& loop) {
    end_build_watch(loop.session.watch);  // nested builds everywhere stop too
    loop.result = false;
    // The rest are never offered.
    loop.jobs.erase(loop.jobs.begin() + static_cast<std::ptrdiff_t>(loop.next_to_start),
                    loop.jobs.end());
    for (std::size_t i = loop.next_to_await; i < loop.next_to_start; ++i) {
        if (loop.jobs[i].running) signal_child(loop.jobs[i].running->pid, interrupt_signal());
    }
    while (any_running(loop)) {
        // Another signal only interrupts the wait: go on waiting.
        child_wait reaped;
        do {
            reaped = wait_for_script(loop.session, {}, false);
        } while (reaped.outcome == wait_outcome::failed && reaped.error == EINTR);
        if (reaped.outcome != wait_outcome::reaped) {
            abandon_running_jobs(loop);
            break;
        }
        if (Job* job = running_job(loop, reaped.pid)) {
            abandon_job(*job, loop.session);
            progress_script_ended(loop.session, reaped.pid, script_outcome::stopped);
        }
    }
    loop.next_to_await = loop.next_to_start;
}

void run_jobs(job_loop& loop) {
    do {
        if (interrupt_signal() != 0) {
            stop_jobs(loop);
            return;
        }
        const bool all_offered = loop.next_to_start == loop.jobs.size();
        if (!all_offered) trace(loop.session.report, "Jobs still available to start.");
        if (all_offered || loop.next_to_start != loop.next_to_await) {
            trace(loop.session.report, "Jobs still available to await.");
        }
        if (all_offered || start_jobs(loop)) await_job(loop);
    } while (loop.next_to_await != loop.jobs.size());
}

}  // namespace

bool build_targets(bool always, build_session& session, const std::vector<const char*>& names) {
    if (judging_only(session)) return judge_names_only(session, names);
    if (session.report.debug) trace_call(always, session, names);
    job_loop loop{session};
    judge_names(always, names, loop);
    progress_jobs_known(loop.session, loop.jobs.size());
    if (!loop.jobs.empty()) run_jobs(loop);
    if (session.report.debug) {
        diagnostic_prefix(session.report, log_level::info)
            << "Ombu status = " << (loop.result ? '1' : '0') << ".\n"
            << std::flush;
    }
    return loop.result;
}

}  // namespace ombu
