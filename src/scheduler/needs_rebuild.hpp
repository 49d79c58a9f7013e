#pragma once

#include <optional>

#include "base/diagnostics.hpp"
#include "base/file_identity.hpp"
#include "scheduler/build_session.hpp"

namespace ombu {

enum class rebuild_decision {
    up_to_date,  // nothing to do (also for source files and directory names)
    rebuild,     // make a job
    cycle,       // the name needs itself; reported, and the build fails
};

// A decision, and the target's prerequisites file as the judgement saw it
// (none when there was none): a prerequisites file that is another one when
// the job holds its lock was put there by a commit after the judgement.
struct verdict {
    rebuild_decision decision = rebuild_decision::rebuild;
    std::optional<file_identity> records_seen;
};

// Judges one name, bringing its recorded prerequisites up to date first.
verdict judge_target(bool always, build_session& session, const char* name);

// judge_target's decision alone.
rebuild_decision needs_rebuild(bool always, build_session& session, const char* name);

}  // namespace ombu
