// What one process of a build knows: made once by the command front end and
// passed by reference to what needs it, in place of process-wide state.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/diagnostics.hpp"
#include "fingerprint/fingerprint.hpp"
#include "jobserver/jobserver.hpp"
#include "locking/held_locks.hpp"
#include "scheduler/progress_state.hpp"

namespace ombu {

// A judgement that runs no script (the query tools) judges a name once:
// nothing runs, so the answer stands, and without it a name reached along
// many paths would be judged along each.
struct dry_judgement_state {
    bool active = false;
    std::unordered_map<std::string, bool> out_of_date;
    std::vector<std::string> found;
};

struct build_session {
    explicit build_session(reporter& report) : report(report), jobs(report, watch) {}
    build_session(const build_session&) = delete;
    build_session& operator=(const build_session&) = delete;

    reporter& report;  // who speaks and how much
    // --keep-going, -k: compare every prerequisite, not just up to the first change
    bool keep_going = false;
    // The pending prerequisites file of the job whose script started this
    // process; -1 when there is none.
    int parent_fd = -1;
    build_watch watch;       // whether the outermost build still runs (base/build_watch.hpp)
    std::string build_name;  // shared by every process of the build (database/failure_marks.hpp)
    job_server jobs;         // the job slots of this process
    held_lock_set locks;     // the locks held upstream: a cycle if asked for again
    // What this process has looked at since it last waited (docs/shortcuts.md).
    fingerprint_cache fingerprints;
    progress_state progress;          // what is shown of the whole build, or sent on
    std::set<std::string> committed;  // targets this process has committed
    dry_judgement_state dry;
    // Where the reasons of -p go, one a line without the diagnostic prefix
    // (the query tools print them); null: INFO lines on the error log.
    std::ostream* reasons_out = nullptr;
};

}  // namespace ombu
