/*
 * Finds the prerequisites file of the job whose lock this process holds by turning the lock's
 * absolute path back into a target name under this directory's database. It reads that file's
 * records and keeps the regular-file records that the judgement would trust by time, keyed by
 * name, together with the file's modification time.
 */
#include "scheduler/lendable_records.hpp"

#include <string>
#include <vector>

#include "base/input_file.hpp"
#include "base/paths.hpp"
#include "database/layout.hpp"
#include "database/record.hpp"
#include "locking/held_locks.hpp"
#include "scheduler/prerequisites_reading.hpp"

namespace ombu {

namespace {

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The job's prerequisites file as a name relative to this directory, or ""
// when the job's database is not this directory's.
std::string job_prerequisites_name(const build_session& session) {
    const held_lock* lock = job_lock(session.locks);
    if (lock == nullptr) return "";
    const std::string here = absolute_path(database_prefix);
    const std::string& path = lock->path;
    // A lock outside this directory's database lends nothing, and neither does a path without the
    // lock suffix.
    if (path.compare(0, here.size(), here) != 0 || !ends_with(path, lock_suffix)) return "";
    // For a path of here + "x/y" + lock_suffix, the target is "x/y".
    const std::string target =
        path.substr(here.size(), path.size() - here.size() - std::string(lock_suffix).size());
    return database_path(target, prerequisites_suffix);
}

}  // namespace

lendable_records lendable_records_of_job(const build_session& session) {
    lendable_records lendable;
    const std::string name = job_prerequisites_name(session);
    if (name.empty()) return lendable;
    input_file file;
    if (!file.open(name)) return lendable;
    std::vector<prerequisite_record> records;
    if (!read_records(file, records)) return lendable;
    // Set before the loop, because trusted_by_time compares each record with this time.
    lendable.written_at = file.status().st_mtime;
    for (prerequisite_record& record : records) {
        if (record.print.type != regular_file ||
            !trusted_by_time(session, record, lendable.written_at)) {
            continue;
        }
        // A name recorded twice keeps its last record.
        lendable.records.insert_or_assign(std::move(record.name), record.print);
    }
    return lendable;
}

}  // namespace ombu
