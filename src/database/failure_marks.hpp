// Targets whose scripts failed during the current build. A build and every
// build its scripts start share one build name (the environment variable
// OMBUBUILD, set by the outermost); a failed job leaves a mark holding it,
// ".ombu/<target>.failed", and a target marked by the current build is not
// run again in it, by any of its processes: judged along every path to it, a
// failing target would otherwise run once a path, and the paths multiply.
//
// The name counts only while the build that made it runs: a process takes it
// over only when it joined the watch of a running outermost build (see
// base/build_watch.hpp), so a process that a script left running (a watcher,
// a server, a shell) starts builds of its own later, not more of the ended one.
#pragma once

#include <string>

#include "base/build_watch.hpp"
#include "base/diagnostics.hpp"

namespace ombu {

inline constexpr const char* build_name_variable = "OMBUBUILD";

// The name of the build this process belongs to: the one named in the
// environment (inherited: the variable's value when the process started,
// null for none) when this process joined its running outermost build's
// watch (join_watch first); otherwise a new name (process id and time),
// exported for the scripts. Called once at start-up. The functions below
// take it as build; an empty name (the query tools join no build) reads and
// writes no marks.
std::string join_build(const build_watch& watch, const char* inherited);

void mark_failed(const std::string& build, const std::string& target);
void clear_failure_mark(const std::string& target);
bool failed_in_this_build(const build_watch& watch, const std::string& build,
                          const std::string& target);

// For a note that a build gives once, whichever of its processes comes
// first: true the first time it is asked about target in the current build,
// leaving a mark (".ombu/<target>.noted") that says so.
bool note_once_in_this_build(const std::string& build, const std::string& target);

// failed_in_this_build; the debug flag traces it ("<target>: Failed earlier in
// this build."), as the failure itself has been reported once already.
bool skip_failed_target(const reporter& report, const build_watch& watch, const std::string& build,
                        const std::string& target);

}  // namespace ombu
