// Judging without running anything: the query tools ask what a build would
// run. The judgement is needs_rebuild itself; its nested calls of
// build_targets, which would run the scripts of the recorded prerequisites
// that are out of date, only note those targets and answer that they failed,
// so that whatever depends on them counts as out of date too. Nothing is
// changed on disk: no script runs and no record is settled.
#pragma once

#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "scheduler/build_session.hpp"

namespace ombu {

// True while judge_without_running runs.
bool judging_only(const build_session& session);

// Judges the names as ombu-ifchange would, each once, and returns every
// target, named or reached through the records, that a build would run, in
// the order they were found out of date.
std::vector<std::string> judge_without_running(build_session& session,
                                               const std::vector<const char*>& names);

// build_targets while judging only: notes the names that are out of date;
// true when none is.
bool judge_names_only(build_session& session, const std::vector<const char*>& names);

}  // namespace ombu
