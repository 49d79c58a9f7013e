/*
 * Queries existence and status without changing anything: access for existence and execute
 * permission, and lstat, stat or fstat for status.
 */
#include "base/file_status.hpp"

#include <unistd.h>

namespace ombu {

bool path_exists(const char* path) { return access(path, F_OK) == 0; }

// access checks against the real user and group IDs, not the effective ones.
bool may_execute(const char* path) { return access(path, X_OK) == 0; }

std::optional<struct stat> status_of_name(const char* path) {
    struct stat status;
    if (lstat(path, &status) != 0) return std::nullopt;
    return status;
}

std::optional<struct stat> status_through_links(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0) return std::nullopt;
    return status;
}

std::optional<struct stat> status_of(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0) return std::nullopt;
    return status;
}

}  // namespace ombu
