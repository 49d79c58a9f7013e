/*
 * Decides whether the prerequisites file's time may be moved forward so that later judgements
 * trust the records' times again. begin_settling takes the moment before any hash is taken,
 * settle_record is called for each compared record, and finish_settling writes the time only when
 * no record spoiled it.
 */
#include "scheduler/settling.hpp"

#include "base/file_system.hpp"
#include "database/layout.hpp"
#include "scheduler/commit.hpp"
#include "scheduler/dry_judgement.hpp"

namespace ombu {

// Directories and special files never count here: they have no hash to confirm them.
bool needs_contents(const build_session& session, const prerequisite_record& record,
                    const prerequisites_reading& reading) {
    return record.print.type == regular_file && record.print.timestamp >= reading.written_at &&
           !committed_here(session, record.name);
}

settling begin_settling(const build_session& session, const prerequisites_reading& reading) {
    settling settle;
    // possible stays false, so finish_settling touches nothing.
    if (judging_only(session)) return settle;  // changes nothing on disk
    for (const auto& record : reading.records) {
        if (!needs_contents(session, record, reading)) continue;
        // The file system's present time, read by stamping the lock file (held,
        // and otherwise unused) with it.
        settle.since = stamp_modification_time(reading.lock.fd());
        // A failed stamp leaves nothing to settle.
        settle.possible = settle.since.has_value();
        break;
    }
    return settle;
}

void settle_record(const build_session& session, settling& settle,
                   const prerequisite_record& record, const prerequisites_reading& reading,
                   const fingerprint& present, bool fresh, bool unchanged) {
    if (!settle.possible || !needs_contents(session, record, reading)) return;
    // One failure ends settling for good, since later calls return at once. With the moment in
    // second 100, a present time of 100 is not earlier, so it fails.
    settle.possible = fresh && unchanged && present.timestamp < settle.since->tv_sec;
}

void finish_settling(const char* target, const settling& settle) {
    if (!settle.possible) return;
    set_modification_time(database_path(target, prerequisites_suffix), *settle.since);
}

}  // namespace ombu
