/*
 * Reads a path's status into a file_state and compares two such states; same_state judges by
 * identity, size and both timestamps, so a change of mode alone does not count as a difference.
 */
#include "runner/file_state.hpp"

#include <sys/stat.h>

#include "base/file_status.hpp"

namespace ombu {

namespace {

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

file_state state_of(const std::string& path) {
    const std::optional<struct stat> status = status_of_name(path);
    if (!status) return {};
    return {true,
            identity_of_status(*status),
            status->st_mode,
            status->st_size,
            status->st_mtim,
            status->st_ctim};
}

bool same_state(const file_state& a, const file_state& b) {
    // Two missing files count as the same; a missing file and an existing one never do.
    if (!a.exists || !b.exists) return a.exists == b.exists;
    return a.id == b.id && a.size == b.size && same_time(a.modified, b.modified) &&
           same_time(a.changed, b.changed);
}

}  // namespace ombu
