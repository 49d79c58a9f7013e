// What a script's failure or success tells about common mistakes in writing
// it, and the hint that then follows the build's own line.
#pragma once

#include <string>

#include "base/diagnostics.hpp"
#include "runner/job.hpp"

namespace ombu {

// After a failed script that could not be started (its child ended with
// 255, or 127 from env): a script without its execute bit, without an
// interpreter line, naming a missing interpreter, or whose first line ends in
// a carriage return. child_end and status as wait_for_child gives them.
void hint_unstartable_script(const reporter& report, const Job& job, int child_end, int status);

// After a script that succeeded without writing its output file: one that
// wrote the target itself (say, cc -o with the target's name) rather than
// "$3", told by a target that is not as the launch found it. Called before
// the empty output replaces the target.
void hint_target_written_directly(const reporter& report, const Job& job);

// After "Cannot find .do file to use.": a name that a build in a directory
// above makes (the run is in the wrong directory), or a name that nothing
// makes and that does not exist either (misspelt).
void hint_no_script(const reporter& report, const std::string& name);

// For a name given to ombu that counts as a source file, which ombu leaves
// alone without a word: when a build in a directory above holds its records,
// says to build it there; otherwise, when a script here would make it, to
// remove it.
void hint_source_with_script(const reporter& report, const std::string& name);

// For a name that a script asks for and that counts as a source file: when a
// script of that very name (NAME.do, not a default script) would make it,
// says why it counts as a source (its records are gone, most likely with the
// database). Once a build, whichever of its processes asks first.
void hint_source_asked_for(const reporter& report, const std::string& build,
                           const std::string& name);

}  // namespace ombu
