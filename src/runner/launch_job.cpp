#include "runner/launch_job.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

#include "base/build_watch.hpp"
#include "base/diagnostics.hpp"
#include "base/file_identity.hpp"
#include "base/file_io.hpp"
#include "base/file_status.hpp"
#include "base/file_system.hpp"
#include "base/interrupt.hpp"
#include "base/owned_fd.hpp"
#include "base/process.hpp"
#include "base/spawn.hpp"
#include "database/job_seal.hpp"
#include "database/layout.hpp"
#include "fingerprint/fingerprint.hpp"
#include "runner/find_script.hpp"
#include "runner/script_environment.hpp"

namespace ombu {

namespace {

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

launch_result launch_job(Job& job, const launch_context& context, target_lock lock) {
    const reporter& report = context.report;
    // A new pending file for every launch: a script's process left running
    // by an earlier build that was killed still holds the old one, which,
    // unlinked, takes no more records (database/job_seal.hpp).
    unlink_file(job.pending_name);
    // Not close-on-exec: the script inherits it, under the number its
    // environment names.
    opened_file opened = open_file(job.pending_name, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0777);
    owned_fd pending = std::move(opened.fd);
    if (!pending.held()) {
        report_system_error(report, job.pending_name, opened.error);
        return launch_result::failed;
    }
    if (!open_to_records(pending.get())) {
        report_system_error(report, job.pending_name, errno);
        return launch_result::failed;
    }
    // The launch's moment is this file's time: set once more to the clock's
    // present after a look at it. A file system that keeps times in coarse
    // ticks until a file's time is looked at (recent Linux) then gives a fine
    // one, so a file written just before the launch, in the same tick, shows
    // a time earlier than the launch and its record is vouched for. It is a
    // reading of the same clock, later than the file's making, so no change
    // after it can show an earlier time (docs/shortcuts.md).
    status_of(pending.get());
    stamp_modification_time(pending.get());
    // The name is a target from now on, whatever this process found earlier.
    context.fingerprints.forget(job.target);

    // The search records its candidates into the job's own pending file.
    script_match match;
    if (!find_script(report, context.fingerprints, job, match, pending.get())) {
        // The file may stay (see forget_target_without_script): sealed, as
        // the file of every job that has ended, so no job seems to run on it.
        seal_pending_file(pending.get());
        pending.reset();
        forget_target_without_script(context.fingerprints, job.target, job.pending_name);
        return launch_result::failed;
    }

    // A script path beginning with "-" would be read as options by the
    // script's interpreter: it is started as "./-...", the same file.
    const std::string script_path = job.script[0] == '-' ? "./" + job.script : job.script;
    std::vector<std::string> arguments = {script_path, match.directory_prefix + match.stem,
                                          match.extension, job.output_name};
    std::remove(job.output_name.c_str());
    std::vector<std::string> environment =
        script_environment(context, environ, lock.identity(), job.lock_name, pending.get());
    const auto argv = pointers_to(arguments);
    const auto envp = pointers_to(environment);

    if (report.verbose) {
        diagnostic_prefix(report, log_level::info)
            << "spawn: " << arguments[0] << ' ' << arguments[1] << ' ' << arguments[2] << ' '
            << arguments[3] << '\n';
    }
    std::clog.flush();

    // The build may have been told to stop while this launch waited for its
    // lock: no script starts after that.
    if (interrupt_signal() != 0 || build_gone(context.watch)) {
        seal_pending_file(pending.get());
        return launch_result::failed;
    }
    job.target_before = state_of(job.target);
    // The launch's moment, from the file system's clock: the file was made
    // now, and the search's records kept its time.
    if (const auto pending_status = status_of(pending.get())) {
        job.launched_at = pending_status->st_mtim;
        job.pending_id = identity_of_status(*pending_status);
    }
    const spawned child = spawn_process(argv.data(), envp.data());
    if (child.pid == -1) {
        report_system_error(report, job.script, child.error);
        seal_pending_file(pending.get());  // no job runs on it
        return launch_result::not_started;
    }
    job.running = running_script{.pid = child.pid, .slot = {}, .lock = std::move(lock)};
    return launch_result::launched;
}

}  // namespace ombu
