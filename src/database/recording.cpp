#include "database/recording.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include "base/diagnostics.hpp"
#include "base/file_io.hpp"
#include "base/file_status.hpp"
#include "base/file_system.hpp"
#include "base/write_lock.hpp"
#include "database/job_seal.hpp"
#include "database/layout.hpp"
#include "database/record.hpp"
#include "fingerprint/fingerprint.hpp"

namespace ombu {

namespace {

// Hands the records of one call to the system in a single write, so that they
// stand together in a file that other processes append to at the same time.
bool write_records(const reporter& report, int pending_fd, const std::string& records) {
    const ssize_t written = write_retrying(pending_fd, records.data(), records.size());
    if (written < 0) {
        report_system_error(report, errno);
        return false;
    }
    if (static_cast<std::size_t>(written) != records.size()) {
        diagnostic_prefix(report, log_level::error) << "Records only partly written.\n";
        return false;
    }
    return true;
}

bool earlier(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Looked at after its fingerprint was taken: a source file whose time is not
// earlier than the launch of the script may have changed after the script
// used it (declared after a compile that read it), so its contents are not
// vouched for. A time earlier than the launch proves no change since then,
// and the fingerprint, taken after the launch, holds what the script saw.
// A target is exempt: the recording command brought it up to date at the
// declaration, before the script used it.
bool changed_since_launch(fingerprint_cache& fingerprints, const char* name,
                          const struct timespec& launched_at) {
    const std::optional<struct stat> status = status_of_name(name);
    return status && !earlier(status->st_mtim, launched_at) && is_source_file(fingerprints, name);
}

// A name's fingerprint to record, and whether its hash was lent.
struct taken_print {
    fingerprint print;
    bool lent = false;
};

// The records, with the fingerprints taken; launched_at is the moment the
// target's script was launched.
std::string records_of(fingerprint_cache& fingerprints, const std::vector<const char*>& names,
                       const std::vector<taken_print>& prints, const struct timespec& launched_at) {
    std::ostringstream records;
    for (std::size_t i = 0; i < names.size(); ++i) {
        fingerprint print = prints[i].print;
        // No file has the all-zero hash: the next judgement finds it changed.
        // A lent hash needs no look: its time is earlier than the previous
        // launch, so earlier than this one.
        if (print.type == regular_file && !prints[i].lent &&
            changed_since_launch(fingerprints, names[i], launched_at)) {
            print.hash = digest{};
        }
        write_record(records, names[i], print);
    }
    return records.str();
}

// A target's time says nothing of its contents when its script may have
// set it (cp -p, touch -r): a rebuilt target can show the very time that was
// recorded. Records of the target from a second earlier than the lending
// file's show that it was not launched since that file's launch. Looked at
// after the name: a commit replaces the target before its records, and
// removes the old records first.
bool not_rebuilt_since(fingerprint_cache& fingerprints, const char* name, std::int64_t written_at) {
    if (is_source_file(fingerprints, name)) return true;
    const std::optional<struct stat> status =
        status_through_links(database_path(name, prerequisites_suffix));
    return status && status->st_mtime < written_at;
}

// The file as it is now. A hash recorded earlier proves the contents only
// while the file keeps a time earlier than the launch of the script that
// recorded it (docs/shortcuts.md): such a record lends its hash when the file
// shows that very time, and the file is not read.
taken_print present_print(fingerprint_cache& fingerprints, const char* name,
                          const lendable_records& lendable) {
    const auto found = lendable.records.find(name);
    if (found == lendable.records.end() || fingerprints.holds_taken(name)) {
        return {fingerprints.lookup(name)};
    }
    const fingerprint& previous = found->second;
    const fingerprint print = make_fingerprint(name, &previous);
    const bool lent = print.type == regular_file && print.timestamp == previous.timestamp;
    if (!lent) return {print};  // taken from the file itself
    if (not_rebuilt_since(fingerprints, name, lendable.written_at)) return {print, true};
    return {fingerprints.lookup(name)};
}

// Under the write lock: nothing once the job has ended (the seal), and the
// pending file keeps the time of its script's launch, which the records'
// judgement takes as the bound of what they can show (a failure to restore
// it, for a command run by another user, leaves the later time: a weaker
// bound, which the commit restores). The records are made from the launch's
// moment.
template <typename make_records>
bool write_locked_records(const reporter& report, int pending_fd, make_records records) {
    if (!take_write_lock(pending_fd)) {
        report_system_error(report, errno);
        return false;
    }
    const std::optional<struct stat> status = status_of(pending_fd);
    bool written = true;
    if (!status) {
        report_system_error(report, errno);
        written = false;
    } else if (job_ended(*status)) {
        diagnostic_prefix(report, log_level::warning)
            << "Not recorded: the job of the script that ran this command has ended.\n";
    } else {
        const struct timespec launched_at = status->st_mtim;
        written = write_records(report, pending_fd, records(launched_at));
        if (written) set_modification_time(pending_fd, launched_at);
    }
    release_write_lock(pending_fd);
    return written;
}

bool within_script(const reporter& report, int pending_fd) {
    if (pending_fd != -1) return true;
    diagnostic_prefix(report, log_level::error) << "Not invoked within a .do script.\n";
    return false;
}

}  // namespace

bool record_prerequisites(const reporter& report, fingerprint_cache& fingerprints, int pending_fd,
                          const std::vector<const char*>& names, const lendable_records& lendable) {
    if (!within_script(report, pending_fd)) return false;
    if (report.debug) {
        auto& line = diagnostic_prefix(report, log_level::info) << "RECORD-PREREQUISITES: >";
        for (const char* name : names) line << ' ' << name;
        line << "<\n" << std::flush;
    }
    // Fingerprints are taken before the lock, which a commit waits for.
    std::vector<taken_print> prints;
    prints.reserve(names.size());
    for (const char* name : names) {
        prints.push_back(present_print(fingerprints, name, lendable));
    }
    return write_locked_records(report, pending_fd, [&](const struct timespec& launched_at) {
        return records_of(fingerprints, names, prints, launched_at);
    });
}

bool record_every_build(const reporter& report, int pending_fd, const std::string& build) {
    if (!within_script(report, pending_fd)) return false;
    if (report.debug) {
        diagnostic_prefix(report, log_level::info) << "RECORD-EVERY-BUILD: >" << build << "<\n"
                                                   << std::flush;
    }
    return write_locked_records(report, pending_fd, [&](const struct timespec&) {
        std::ostringstream record;
        write_every_build_record(record, build);
        return record.str();
    });
}

bool record_absent_prerequisites(const reporter& report, fingerprint_cache& fingerprints,
                                 int pending_fd, const std::vector<const char*>& names) {
    bool any_exists = false;
    for (const char* name : names) {
        if (path_exists(name)) {
            diagnostic_prefix(report, log_level::error) << name << ": File/directory exists.\n";
            any_exists = true;
        }
    }
    if (any_exists) return false;
    return record_prerequisites(report, fingerprints, pending_fd, names);
}

const char* unrecordable_reason(const char* name) {
    if (*name == '\0') return "Empty name cannot be recorded.";
    // The white-space characters that the record reader skips before a name.
    if (std::strchr(" \t\n\v\f\r", *name) != nullptr) {
        return "Name beginning with white space cannot be recorded.";
    }
    if (std::strchr(name, '\n') != nullptr)
        return "Name containing a line feed cannot be recorded.";
    return nullptr;
}

}  // namespace ombu
