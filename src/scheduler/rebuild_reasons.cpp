/*
 * Finds what differs between a recorded fingerprint and the present one, and writes the reasons a
 * target needs rebuilding. Every reason goes to the session's reasons_out stream when it has one,
 * else to an info-level diagnostic line.
 */
#include "scheduler/rebuild_reasons.hpp"

#include <ctime>
#include <ostream>
#include <string>

#include "base/diagnostics.hpp"

namespace ombu {

namespace {

// The reasons stream, when set, takes the lines in place of the diagnostics.
std::ostream& reason_line(build_session& session) {
    if (session.reasons_out != nullptr) return *session.reasons_out;
    return diagnostic_prefix(session.report, log_level::info);
}

}  // namespace

// When the seconds cannot be broken into local time, or the text does not fit the buffer, the
// plain decimal seconds are returned instead.
std::string local_time(std::int64_t timestamp) {
    const auto seconds = static_cast<std::time_t>(timestamp);
    struct tm parts;
    char text[64];
    if (localtime_r(&seconds, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%F %T %z", &parts) == 0) {
        return std::to_string(timestamp);
    }
    return text;
}

// Type is checked first, so a file that became a directory is changed_type and one that is gone is
// vanished, whatever the times. Two absent prints are equal. For a regular file with equal time
// but trust_time false, the hashes decide: equal hashes give none.
difference compare(const fingerprint& recorded, const fingerprint& present, bool trust_time) {
    if (recorded.type != present.type) {
        return present.type == absent ? difference::vanished : difference::changed_type;
    }
    if (recorded.type == absent) return difference::none;
    const bool same_time = recorded.timestamp == present.timestamp;
    if (same_time && trust_time) return difference::none;
    // A directory or special file has no contents to compare: its time,
    // equal but not to be trusted, may hide a change made later in its second.
    if (recorded.type != regular_file) {
        return same_time ? difference::same_second : difference::changed_timestamp;
    }
    return recorded.hash == present.hash ? difference::none : difference::changed_hash;
}

void report_missing_target(build_session& session, const char* target) {
    // Only this reason depends on the verbose flag; the other two print whenever called, so the
    // caller decides.
    if (!session.report.verbose) return;
    reason_line(session) << target << " needs rebuilding because it does not exist.\n";
}

void report_every_build(build_session& session, const char* target) {
    reason_line(session) << target << " needs rebuilding because it is rebuilt in every build.\n";
}

void report_difference(build_session& session, const char* target,
                       const prerequisite_record& record, const fingerprint& present,
                       difference found) {
    std::ostream& out = reason_line(session);
    out << target << " needs rebuilding because " << record.name;
    switch (found) {
        case difference::vanished:
            out << " does not exist.\n";
            break;
        case difference::changed_type:
            out << " has changed type.\n";
            break;
        case difference::changed_timestamp:
            out << " has changed timestamp from " << local_time(record.print.timestamp) << " to "
                << local_time(present.timestamp) << ".\n";
            break;
        case difference::same_second:
            out << " may have changed after it was recorded, within the second of its time ("
                << local_time(record.print.timestamp) << ").\n";
            break;
        case difference::changed_hash:
            out << " has changed hash value from ";
            write_hash(out, record.print.hash);
            out << " to ";
            write_hash(out, present.hash);
            out << ".\n";
            break;
        case difference::none:
            break;
    }
}

}  // namespace ombu
