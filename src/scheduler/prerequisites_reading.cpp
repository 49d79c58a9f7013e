#include "scheduler/prerequisites_reading.hpp"

#include <string>

#include "base/diagnostics.hpp"
#include "database/layout.hpp"
#include "fingerprint/fingerprint.hpp"
#include "scheduler/commit.hpp"
#include "scheduler/waiting.hpp"

namespace ombu {

bool trusted_by_time(const build_session& session, const prerequisite_record& record,
                     std::int64_t written_at) {
    return record.print.timestamp < written_at && !committed_here(session, record.name);
}

std::optional<rebuild_decision> read_prerequisites(build_session& session, const char* target,
                                                   prerequisites_reading& reading) {
    const std::string name = target;
    const std::string lock_name = database_path(target, lock_suffix);
    const std::string path = database_path(target, prerequisites_suffix);
    switch (take_lock(session, {.target = name, .lock_name = lock_name}, reading.lock).status) {
        case lock_status::locked:
            break;
        case lock_status::cycle:
            return rebuild_decision::cycle;
        default:
            reading.identity = identity_of_name(path.c_str());
            return rebuild_decision::rebuild;
    }
    // Every comparison with the target after this reading must use a
    // fingerprint taken after it: one cached earlier may be of the target
    // before another build rebuilt it and wrote the records read here.
    session.fingerprints.forget_print(name);
    // The time is the opened file's own: the records and the second they were
    // written in come from one file.
    if (!reading.file.open(path)) {
        // One that is there but cannot be read is still the one judged.
        reading.identity = identity_of_name(path.c_str());
        return rebuild_decision::rebuild;
    }
    reading.identity = identity_of_status(reading.file.status());
    reading.written_at = reading.file.status().st_mtime;
    if (!read_records(reading.file, reading.records)) return rebuild_decision::rebuild;
    return std::nullopt;
}

}  // namespace ombu
