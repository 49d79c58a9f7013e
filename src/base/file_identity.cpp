/*
 * Takes a file's device and inode through fstat or lstat; the optional form of identity_of wraps
 * the bool one.
 */
#include "base/file_identity.hpp"

#include <sys/stat.h>

namespace ombu {

bool identity_of(int fd, file_identity& id) {
    struct stat status;
    if (fstat(fd, &status) != 0) return false;
    id = identity_of_status(status);
    return true;
}

std::optional<file_identity> identity_of(int fd) {
    file_identity id;
    if (!identity_of(fd, id)) return std::nullopt;
    return id;
}

std::optional<file_identity> identity_of_name(const char* path) {
    struct stat status;
    // lstat, so a symbolic link yields its own identity.
    if (lstat(path, &status) != 0) return std::nullopt;
    return identity_of_status(status);
}

}  // namespace ombu
