#include "scheduler/needs_rebuild.hpp"

#include <optional>
#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/file_status.hpp"
#include "base/paths.hpp"
#include "database/failure_marks.hpp"
#include "database/layout.hpp"
#include "fingerprint/fingerprint.hpp"
#include "locking/held_locks.hpp"
#include "scheduler/build_targets.hpp"
#include "scheduler/commit.hpp"
#include "scheduler/dry_judgement.hpp"
#include "scheduler/prerequisites_reading.hpp"
#include "scheduler/rebuild_reasons.hpp"
#include "scheduler/settling.hpp"

namespace ombu {

namespace {

// A recorded name that has gone (lstat finds nothing: a dangling symbolic link
// is still there, and a target of its own) and never had database files was a
// source file or a file written by hand. Building it while the target is
// judged, by whatever default script matches, could turn a deleted source into
// a target for good; it is not built, and the target is rebuilt whatever a
// later look at the name finds: its script decides what it needs now.
bool vanished_input(build_session& session, const std::string& name) {
    return !status_of_name(name) && !has_database_files(session.fingerprints, name);
}

// A record of a target rebuilt once in every build: current only in the
// build that ran it.
bool every_build_current(const build_session& session, const prerequisite_record& record) {
    return !session.build_name.empty() && record.name == session.build_name;
}

// One record against the present fingerprint of its name; fresh tells
// whether this lookup took the fingerprint from the file.
struct record_comparison {
    const fingerprint* present;
    bool fresh;
    difference found;
};

record_comparison compare_record(build_session& session, const prerequisite_record& record,
                                 const prerequisites_reading& reading) {
    // Only a regular file's record has a hash to lend; any other, lent to a
    // name that is a regular file now, would give it a zero hash. A target
    // rebuilt here, or a file recorded with a time in the second of its
    // script's launch or later, is hashed afresh: its time may be the
    // recorded one although its contents changed (a directory or special
    // file, which has no hash, then counts as changed).
    const bool trust_time = trusted_by_time(session, record, reading.written_at);
    const fingerprint* previous =
        record.print.type == regular_file && trust_time ? &record.print : nullptr;
    // Only a hash taken now, after the settling moment, can settle a record.
    const bool fresh = !session.fingerprints.holds_taken(record.name);
    const fingerprint& present = session.fingerprints.lookup(record.name, previous);
    return {&present, fresh, compare(record.print, present, trust_time)};
}

// One record judged: true when it matches what is there now; a difference
// is reported with the verbose flag. With settle, the comparison counts
// towards settling the records.
bool record_unchanged(build_session& session, const char* target, const prerequisite_record& record,
                      const prerequisites_reading& reading, settling* settle) {
    // Rebuilt once in every build: up to date only when this build ran it.
    if (record.every_build) {
        if (every_build_current(session, record)) return true;
        if (session.report.verbose) report_every_build(session, target);
        return false;
    }
    const record_comparison compared = compare_record(session, record, reading);
    const bool unchanged = compared.found == difference::none;
    if (settle != nullptr) {
        settle_record(session, *settle, record, reading, *compared.present, compared.fresh,
                      unchanged);
    }
    if (!unchanged && session.report.verbose) {
        report_difference(session, target, record, *compared.present, compared.found);
    }
    return unchanged;
}

// Compares every recorded fingerprint with the present one, up to the first
// difference (every one with the keep-going flag).
bool prerequisites_current(build_session& session, const char* target,
                           const prerequisites_reading& reading) {
    bool current = true;
    settling settle = begin_settling(session, reading);
    for (const prerequisite_record& record : reading.records) {
        if (record_unchanged(session, target, record, reading, &settle)) continue;
        current = false;
        if (!session.keep_going) break;
    }
    if (current) finish_settling(target, settle);
    return current;
}

// The records that are not targets (sources, and the scripts that were
// tried) compared before any recorded target is built: a difference there
// makes the target out of date whatever its recorded targets would become,
// and its script asks for what it needs now. Nothing is settled here; the
// full comparison after the build settles.
bool sources_current(build_session& session, const char* target,
                     const prerequisites_reading& reading, const std::vector<bool>& is_target) {
    bool current = true;
    for (std::size_t i = 0; i < reading.records.size(); ++i) {
        if (is_target[i]) continue;
        if (record_unchanged(session, target, reading.records[i], reading, nullptr)) continue;
        current = false;
        if (!session.keep_going) break;
    }
    return current;
}

verdict decide(bool rebuild, const prerequisites_reading& reading) {
    return {rebuild ? rebuild_decision::rebuild : rebuild_decision::up_to_date, reading.identity};
}

// A target that is not there. Its prerequisites file is looked at between
// two looks at the target: a commit after that look is seen at the launch,
// and one before it (which renames the output first) finds the target there
// at the second look. Nothing when the target is there.
std::optional<verdict> missing_target(build_session& session, const char* name) {
    if (path_exists(name)) return std::nullopt;
    const std::optional<file_identity> seen =
        identity_of_name(database_path(name, prerequisites_suffix).c_str());
    if (path_exists(name)) return std::nullopt;
    report_missing_target(session, name);
    return verdict{rebuild_decision::rebuild, seen};
}

// The first reading: the recorded prerequisites that are targets are brought
// up to date while the shared lock is held; the reading (file and lock) ends
// with this call. Nothing when that went well and the records are to be read
// afresh, else the verdict.
std::optional<verdict> bring_prerequisites_up_to_date(build_session& session, const char* name) {
    prerequisites_reading reading;
    if (auto forced = read_prerequisites(session, name, reading)) {
        return verdict{*forced, reading.identity};
    }
    std::vector<const char*> targets;
    std::vector<bool> is_target(reading.records.size(), false);
    for (std::size_t i = 0; i < reading.records.size(); ++i) {
        const prerequisite_record& record = reading.records[i];
        if (record.print.type == absent || is_source_file(session.fingerprints, record.name))
            continue;
        if (vanished_input(session, record.name)) {
            if (session.report.verbose) {
                report_difference(session, name, record, fingerprint{}, difference::vanished);
            }
            return decide(true, reading);
        }
        targets.push_back(record.name.c_str());
        is_target[i] = true;
    }
    // Nothing to build: the records just read, still under the lock, serve the
    // comparison too, as a second reading right after the first would read
    // the same file (no commit can replace it while the lock is held).
    if (targets.empty()) {
        if (!path_exists(name)) {
            report_missing_target(session, name);
            return decide(true, reading);
        }
        return decide(!prerequisites_current(session, name, reading), reading);
    }
    // A judgement that only says what a build would run goes on to the
    // recorded targets: the script that it does not run would ask for them.
    if (!sources_current(session, name, reading, is_target) && !judging_only(session)) {
        return decide(true, reading);
    }
    push_judged_lock(session.locks, reading.lock.identity(), database_path(name, lock_suffix));
    const bool built = build_targets(false, session, targets);
    pop_judged_lock(session.locks);
    if (!built) return decide(true, reading);
    return std::nullopt;
}

verdict judge(build_session& session, const char* name, name_kind kind) {
    if (kind == name_kind::missing) {
        if (auto missing = missing_target(session, name)) return *missing;
    }
    if (auto decided = bring_prerequisites_up_to_date(session, name)) return *decided;

    // A nested build may have removed the target, or another process may have
    // rebuilt it and replaced its prerequisites file: read it afresh.
    if (auto missing = missing_target(session, name)) return *missing;
    prerequisites_reading second;
    if (auto forced = read_prerequisites(session, name, second)) {
        return {*forced, second.identity};
    }
    return decide(!prerequisites_current(session, name, second), second);
}

}  // namespace

verdict judge_target(bool always, build_session& session, const char* name) {
    if (is_directory_reference(name)) return {rebuild_decision::up_to_date, std::nullopt};
    // The name's existence, asked by the source test, serves the judgement.
    const name_kind kind = kind_of(session.fingerprints, name);
    if (kind == name_kind::source) return {rebuild_decision::up_to_date, std::nullopt};
    if (always) return {rebuild_decision::rebuild, std::nullopt};
    // Judged already since the process last waited: the answer stands, as
    // every fingerprint it rests on does (docs/shortcuts.md), and its reasons
    // have been given; so does the prerequisites file it saw.
    if (const auto* kept = session.fingerprints.judgement(name)) {
        return {kept->up_to_date ? rebuild_decision::up_to_date : rebuild_decision::rebuild,
                kept->records_seen};
    }
    // A name found missing is looked at again: the launch compares the
    // prerequisites file with the one the judgement saw, which must be seen
    // no earlier than the target was (see missing_target).
    name_kind looked = kind;
    if (kind == name_kind::missing) {
        session.fingerprints.forget(name);
        looked = kind_of(session.fingerprints, name);
        if (looked == name_kind::source) return {rebuild_decision::up_to_date, std::nullopt};
    }
    const verdict judged = judge(session, name, looked);
    if (judged.decision != rebuild_decision::cycle) {
        session.fingerprints.keep_judgement(
            name, {judged.decision == rebuild_decision::up_to_date, judged.records_seen});
    }
    return judged;
}

rebuild_decision needs_rebuild(bool always, build_session& session, const char* name) {
    return judge_target(always, session, name).decision;
}

}  // namespace ombu
