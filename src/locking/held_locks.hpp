// Lock files held by this process's judging and by the ancestor builds whose
// scripts started this process. Asking for one of those locks again is a
// dependency cycle.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/file_identity.hpp"

namespace ombu {

struct held_lock {
    file_identity id;
    std::string path;  // absolute, so that every process of the build finds it
};

// The locks held upstream of this process: those of the ancestor builds,
// handed down in the environment, and those its own judging holds.
struct held_lock_set {
    std::vector<held_lock> ancestors;
    std::vector<held_lock> judged;
};

// The environment variable through which a build hands its held lock files to
// the builds that its scripts start: words " device:inode:path", the path
// absolute and with white space and "%" escaped as "%XX".
inline constexpr const char* held_locks_variable = "OMBULOCKS";

// Takes the ancestors' locks from the value of the variable below when the
// process started (null for none); called once at start-up.
void load_ancestor_locks(held_lock_set& held, const char* text);

// True when the lock is held by an ancestor build or by a judging of this
// process that has not yet finished.
bool held_upstream(const held_lock_set& held, const file_identity& id);

// The lock of the job whose script started this process: the last of the
// ancestors' locks; none outside a script.
const held_lock* job_lock(const held_lock_set& held);

// Every lock held upstream: the ancestors' first, then this process's own.
std::vector<held_lock> upstream_locks(const held_lock_set& held);

// The judging of a target holds its lock (named lock_name, relative to the
// current directory) shared from push to pop.
void push_judged_lock(held_lock_set& held, const file_identity& id, const std::string& lock_name);
void pop_judged_lock(held_lock_set& held);

// "OMBULOCKS=..." for a script's environment: every lock held upstream of the
// script, including its own target's (job_lock, named job_lock_name).
std::string held_locks_entry(const held_lock_set& held, const file_identity& job_lock,
                             const std::string& job_lock_name);

}  // namespace ombu
