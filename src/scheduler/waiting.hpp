// The one place where a process of a build blocks: for a target's lock that
// another process holds, and for the end of one of its own scripts (or for a
// token that another process gives back, a nested build's message, the end
// of the build, a moment). Around every such wait the same two things happen:
//
// - The process's own job slot, when no script of this process runs in it,
//   is with the job server while the process blocks, so that the scripts of
//   other processes (perhaps the very one this process waits for) can use it.
//   A lock wait takes it back before it returns (a token from the pipe); a
//   wait for a script leaves that to the first job of a token to end, whose
//   token then stands for it (jobserver/job_slot.hpp).
// - Everything that the process's cache kept (fingerprints, source answers,
//   judgements, listings) is forgotten when the wait ends: what the process
//   waited for may have changed any file, and an answer taken before would
//   answer for a moment earlier than the question (docs/shortcuts.md).
//
// Between two waits the process does none of the build's work but its own.
#pragma once

#include "base/diagnostics.hpp"
#include "base/process.hpp"
#include "locking/target_lock.hpp"
#include "scheduler/build_session.hpp"

namespace ombu {

// Takes a target's lock. When another process holds it and the request may
// wait, waits for it as above; a failure to take the slot back (the build
// was interrupted meanwhile) fails the lock with EINTR.
lock_outcome take_lock(build_session& session, const lock_request& request, target_lock& lock);

// Waits for the end of one of this process's scripts, or for one of the
// sources. slot_unused: no script of this process runs in its own slot.
child_wait wait_for_script(build_session& session, const wait_sources& sources, bool slot_unused);

}  // namespace ombu
