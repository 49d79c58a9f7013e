// One reading of a target's prerequisites file, under the shared lock of its
// lock file: the records, and the second in which they were written.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/input_file.hpp"
#include "database/record.hpp"
#include "locking/target_lock.hpp"
#include "scheduler/build_session.hpp"
#include "scheduler/needs_rebuild.hpp"

namespace ombu {

// The file goes before the lock (members go in reverse order).
struct prerequisites_reading {
    target_lock lock;
    input_file file;  // close-on-exec: scripts started meanwhile must not inherit it
    // The second of the file's modification time: the launch of the script
    // that wrote the records, or a later moment that settling moved it to.
    // A recorded time from that second or later does not prove the contents
    // unchanged: the file may have been written again within the same second
    // after the script used it.
    std::int64_t written_at = 0;
    // Which file was read (none when there was none); taken under the lock,
    // so no commit came between it and the records.
    std::optional<file_identity> identity;
    std::vector<prerequisite_record> records;
};

// True when a record's time proves its contents: a time from a second
// earlier than written_at (the records' launch), of a name that this process
// has not rebuilt (a rebuilt target's time may equal the recorded one
// although its contents changed).
bool trusted_by_time(const build_session& session, const prerequisite_record& record,
                     std::int64_t written_at);

// Takes the shared lock, forgets the target's cached fingerprint, opens the
// file and reads every record: nothing when that went well (the file and the
// lock stay open in reading), else the decision that the failure forces. A
// file that cannot be opened or read, a malformed one included, makes the
// target out of date without a word; a lock that waiting for would never end
// is a cycle, reported.
std::optional<rebuild_decision> read_prerequisites(build_session& session, const char* target,
                                                   prerequisites_reading& reading);

}  // namespace ombu
