#include "database/layout.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "fingerprint/fingerprint.hpp"

namespace ombu {

namespace {

// The existence test of the database: follows symbolic links, and any failure
// counts as "does not exist".
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

constexpr const char* source_test_suffixes[] = {prerequisites_suffix, prerequisites_ne_suffix,
                                                pending_suffix, pending_ne_suffix};

}  // namespace

std::string database_path(const std::string& target, const char* suffix) {
    return database_prefix + target + suffix;
}

// The name first, then its database files. The answer is kept with the
// name's fingerprint until the process waits (docs/shortcuts.md argues it).
name_kind kind_of(const std::string& name) {
    fingerprint_cache& looks = process_fingerprints();
    if (const int* known = looks.source_answer(name)) return static_cast<name_kind>(*known);
    name_kind kind = name_kind::missing;
    if (exists(name)) kind = has_database_files(name) ? name_kind::target : name_kind::source;
    looks.keep_source_answer(name, static_cast<int>(kind));
    return kind;
}

bool is_source_file(const std::string& name) { return kind_of(name) == name_kind::source; }

bool has_database_files(const std::string& name) {
    for (const char* suffix : source_test_suffixes) {
        if (exists(database_path(name, suffix))) return true;
    }
    return false;
}

bool committed_since(const std::string& prerequisites_name,
                     const std::optional<file_identity>& judged) {
    const std::optional<file_identity> now = identity_of_name(prerequisites_name.c_str());
    return now && now != judged;
}

void forget_target_without_script(const std::string& target, const std::string& pending_name) {
    if (!exists(target)) unlink(pending_name.c_str());
    process_fingerprints().forget(target);
}

}  // namespace ombu
