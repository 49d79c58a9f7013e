/*
 * Finds the built targets by their prerequisites files under the database directory, and reads one
 * target's records. read_target_records checks that the file exists, takes the target's lock,
 * opens the file and parses it. Its result tells a missing file, a busy lock and a failure apart,
 * and every failure is reported except busy.
 */
#include "tools/target_records.hpp"

#include <algorithm>
#include <cerrno>

#include "base/diagnostics.hpp"
#include "base/directory_tree.hpp"
#include "base/file_status.hpp"
#include "base/input_file.hpp"
#include "database/layout.hpp"
#include "locking/target_lock.hpp"
#include "scheduler/waiting.hpp"

namespace ombu {

std::vector<std::string> recorded_targets() {
    std::vector<std::string> targets;
    const std::string_view suffix = prerequisites_suffix;
    for (std::string& file : files_below(database_directory)) {
        // Skips files without the suffix, and a file that is only the suffix, which would give an
        // empty name.
        if (!file.ends_with(suffix) || file.size() == suffix.size()) continue;
        file.resize(file.size() - suffix.size());
        targets.push_back(std::move(file));
    }
    std::sort(targets.begin(), targets.end());
    return targets;
}

bool has_records(const std::string& name) {
    return path_exists(database_path(name, prerequisites_suffix));
}

records_read read_target_records(build_session& session, const std::string& name,
                                 std::vector<prerequisite_record>& records, bool report_missing,
                                 bool may_wait) {
    // Cleared first, so on each return the vector holds nothing from an earlier call.
    records.clear();
    const std::string path = database_path(name, prerequisites_suffix);
    if (!has_records(name)) {
        if (report_missing) {
            diagnostic_prefix(session.report, log_level::error)
                << name << ": No records: not built here.\n";
        }
        return records_read::none;
    }
    const std::string lock_name = database_path(name, lock_suffix);
    target_lock lock;
    const lock_outcome taken =
        take_lock(session, {.target = name, .lock_name = lock_name, .may_wait = may_wait}, lock);
    switch (taken.status) {
        case lock_status::locked:
            break;
        case lock_status::busy:
            // Returned without a report; the caller decides what a busy target means.
            return records_read::busy;
        case lock_status::cycle:
            return records_read::failed;  // reported
        default:
            report_system_error(session.report, lock_name, taken.error);
            return records_read::failed;
    }
    input_file file;
    if (!file.open(path)) {
        report_system_error(session.report, path, errno);
        return records_read::failed;
    }
    if (!read_records(file, records)) {
        if (file.error() != 0) {
            // The file could not be read to its end: not a damaged record.
            report_system_error(session.report, path, file.error());
            return records_read::failed;
        }
        // One record a line: the first that failed is the line after those read.
        diagnostic_prefix(session.report, log_level::error)
            << path << ':' << records.size() + 1 << ": Damaged record.\n";
        return records_read::failed;
    }
    return records_read::read;
}

}  // namespace ombu
