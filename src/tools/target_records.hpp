// The records of the targets as the tools read them: every target that has
// been built here, and one target's records, read under its shared lock.
#pragma once

#include <string>
#include <vector>

#include "database/record.hpp"

namespace ombu {

// Every name that has a prerequisites file under .ombu (built here at least
// once), sorted. A name that leads out of .ombu ("../x") cannot be found;
// an absolute name "/x" shows as "x", its files lying where those of x lie.
std::vector<std::string> recorded_targets();

// True when name has a prerequisites file.
bool has_records(const std::string& name);

// Reads name's records under its shared lock. A name without a prerequisites
// file is an ERROR when report_missing, else silently false; a damaged file
// is an ERROR naming the file and the line, and the records before that
// line are kept.
bool read_target_records(const char* program_name, const std::string& name,
                         std::vector<prerequisite_record>& records, bool report_missing);

}  // namespace ombu
