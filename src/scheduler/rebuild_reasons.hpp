// Why a target needs rebuilding: what differs between a recorded fingerprint
// and the present one, and the texts of the verbose flag that say so.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "base/diagnostics.hpp"
#include "database/record.hpp"
#include "fingerprint/fingerprint.hpp"
#include "scheduler/build_session.hpp"

namespace ombu {

enum class difference {
    none,
    vanished,
    changed_type,
    changed_timestamp,
    changed_hash,
    same_second
};

// trust_time: an equal modification time means unchanged contents. Without
// it a regular file's hash decides, and a directory or special file (no hash)
// with an equal time counts as changed: same_second.
difference compare(const fingerprint& recorded, const fingerprint& present, bool trust_time);

// "<target> needs rebuilding because it does not exist.", with the verbose flag.
void report_missing_target(build_session& session, const char* target);

// "<target> needs rebuilding because it is rebuilt in every build.".
void report_every_build(build_session& session, const char* target);

// "<target> needs rebuilding because <name> ..." for a difference found.
void report_difference(build_session& session, const char* target,
                       const prerequisite_record& record, const fingerprint& present,
                       difference found);

// A time as the reasons show it: local, "%F %T %z".
std::string local_time(std::int64_t timestamp);

}  // namespace ombu
