// Recording of a target's prerequisites into its pending prerequisites file
// (pending_fd): by the commands that its running script starts, into the file
// they were handed, and by the script search, into the job's own file.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/diagnostics.hpp"
#include "fingerprint/fingerprint.hpp"

namespace ombu {

// Records of the job's previous prerequisites file that prove their names'
// contents while the names keep the recorded time (trusted by time, as the
// judgement trusts them), by name, and the second of that file's time.
struct lendable_records {
    std::int64_t written_at = 0;
    std::unordered_map<std::string, fingerprint> records;
};

// Appends one record per name, with its present fingerprint, in one write,
// under the pending file's write lock, keeping the file's time (the launch of
// its script). A source file whose time is not earlier than that is recorded
// with the all-zero hash: it may have changed after the script used it. Once
// the job has ended (database/job_seal.hpp) nothing is written: a warning,
// and success. pending_fd -1: not called within a script; an error. A name
// found in lendable with the recorded time is recorded with the lent hash,
// unread, when it is a source, or a target whose records are from a second
// earlier than the lending file's (not rebuilt since), unless this process
// has taken its fingerprint since it last waited.
bool record_prerequisites(const reporter& report, fingerprint_cache& fingerprints, int pending_fd,
                          const std::vector<const char*>& names,
                          const lendable_records& lendable = {});

// Refuses names that exist; otherwise records them all (normally as absent).
bool record_absent_prerequisites(const reporter& report, fingerprint_cache& fingerprints,
                                 int pending_fd, const std::vector<const char*>& names);

// Records that the target is rebuilt once in every build: build is the
// name of the build that runs its script (database/failure_marks.hpp).
bool record_every_build(const reporter& report, int pending_fd, const std::string& build);

// Why a name cannot be stored in a record and read back as itself, or null
// when it can.
const char* unrecordable_reason(const char* name);

}  // namespace ombu
