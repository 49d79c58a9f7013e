#include "database/layout.hpp"

#include "base/directory_listing.hpp"
#include "base/file_status.hpp"
#include "base/file_system.hpp"
#include "fingerprint/fingerprint.hpp"

namespace ombu {

namespace {

constexpr const char* source_test_suffixes[] = {prerequisites_suffix, prerequisites_ne_suffix,
                                                pending_suffix, pending_ne_suffix};

// Tests of names in one database directory, within one interval between
// waits, after which the directory is listed once and the listing answers
// the rest: a no-op asks about every name of a large tree, a script's own
// command about a handful (docs/shortcuts.md).
constexpr int tests_before_listing = 16;

// The file's existence, from the listing of its directory when there is one.
bool database_file_exists(const fingerprint_cache::directory_look& look,
                          const std::string& directory, const std::string& file) {
    if (!look.listed) return path_exists(directory + file);
    switch (look.listing.found) {
        case directory_listing::outcome::missing:
            return false;
        case directory_listing::outcome::listed:
            if (look.listing.plain.count(file) != 0) return true;
            if (look.listing.uncertain.count(file) == 0) return false;
            return path_exists(directory + file);
        case directory_listing::outcome::unreadable:
            break;
    }
    return path_exists(directory + file);
}

}  // namespace

std::string database_path(const std::string& target, const char* suffix) {
    return database_prefix + target + suffix;
}

// The name first, then its database files. The answer is kept with the
// name's fingerprint until the process waits (docs/shortcuts.md argues it).
name_kind kind_of(fingerprint_cache& looks, const std::string& name) {
    if (const int* known = looks.source_answer(name)) return static_cast<name_kind>(*known);
    name_kind kind = name_kind::missing;
    if (path_exists(name)) {
        kind = has_database_files(looks, name) ? name_kind::target : name_kind::source;
    }
    looks.keep_source_answer(name, static_cast<int>(kind));
    return kind;
}

bool is_source_file(fingerprint_cache& looks, const std::string& name) {
    return kind_of(looks, name) == name_kind::source;
}

bool has_database_files(fingerprint_cache& looks, const std::string& name) {
    // The directory part ends with its slash; the rest is the file's name.
    const std::string prefix = database_path(name, "");
    const auto slash = prefix.rfind('/');
    const std::string directory = prefix.substr(0, slash + 1);
    const std::string base = prefix.substr(slash + 1);
    fingerprint_cache::directory_look& look = looks.directory(directory);
    if (!look.listed && ++look.tests > tests_before_listing) {
        look.listing = list_directory(directory);
        look.listed = true;
    }
    for (const char* suffix : source_test_suffixes) {
        if (database_file_exists(look, directory, base + suffix)) return true;
    }
    return false;
}

bool committed_since(const std::string& prerequisites_name,
                     const std::optional<file_identity>& judged) {
    const std::optional<file_identity> now = identity_of_name(prerequisites_name.c_str());
    return now && now != judged;
}

void forget_target_without_script(fingerprint_cache& looks, const std::string& target,
                                  const std::string& pending_name) {
    if (!path_exists(target)) unlink_file(pending_name);
    looks.forget(target);
}

}  // namespace ombu
