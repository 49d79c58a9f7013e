// The records of the targets as the tools read them: every target that has
// been built here, and one target's records, read under its shared lock.
#pragma once

#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "database/record.hpp"
#include "scheduler/build_session.hpp"

namespace ombu {

// Every name that has a prerequisites file under .ombu (built here at least
// once), sorted. A name that leads out of .ombu ("../x") cannot be found;
// an absolute name "/x" shows as "x", its files lying where those of x lie.
std::vector<std::string> recorded_targets();

// True when name has a prerequisites file.
bool has_records(const std::string& name);

enum class records_read {
    read,
    none,    // no prerequisites file
    busy,    // locked by a build, and the caller would not wait
    failed,  // damaged, or the lock or the file failed: reported
};

// Reads name's records under its shared lock, waiting for it unless told
// not to. A name without a prerequisites file is an ERROR when
// report_missing; a damaged file is an ERROR naming the file and the line,
// and the records before that line are kept.
records_read read_target_records(build_session& session, const std::string& name,
                                 std::vector<prerequisite_record>& records, bool report_missing,
                                 bool may_wait = true);

}  // namespace ombu
