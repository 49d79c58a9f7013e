/*
 * Renames, unlinks, and changes modes and times; the name-based calls report 0 or an error number,
 * the descriptor-based ones a bool.
 */
#include "base/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_status.hpp"

namespace ombu {

namespace {

int error_of(int result) { return result == 0 ? 0 : errno; }

}  // namespace

int rename_entry(const std::string& from, const std::string& to) {
    return error_of(std::rename(from.c_str(), to.c_str()));
}

int unlink_file(const std::string& path) { return error_of(unlink(path.c_str())); }

int remove_empty_directory(const std::string& path) { return error_of(rmdir(path.c_str())); }

bool set_mode(int fd, mode_t mode) { return fchmod(fd, mode) == 0; }

bool set_modification_time(int fd, const timespec& time) {
    // The first timespec is the access time, left as it is by UTIME_OMIT; the second sets the
    // modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    return futimens(fd, times) == 0;
}

bool set_modification_time(const std::string& path, const timespec& time) {
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::optional<timespec> stamp_modification_time(int fd) {
    // UTIME_NOW takes the present time; reading it back gives the value as the file system stored
    // it.
    if (!set_modification_time(fd, timespec{0, UTIME_NOW})) return std::nullopt;
    const std::optional<struct stat> status = status_of(fd);
    if (!status) return std::nullopt;
    return status->st_mtim;
}

}  // namespace ombu
