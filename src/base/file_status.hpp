// What is there under a name or on a descriptor, without changing it.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace ombu {

// True when path leads to something, following symbolic links (a dangling
// link is not there): the one access(2) call. False with errno set when not.
bool path_exists(const char* path);
inline bool path_exists(const std::string& path) { return path_exists(path.c_str()); }

// True when this process may execute path.
bool may_execute(const char* path);

// The status of path itself (a last symbolic link is not followed); none,
// with errno set, when it cannot be had.
std::optional<struct stat> status_of_name(const char* path);
inline std::optional<struct stat> status_of_name(const std::string& path) {
    return status_of_name(path.c_str());
}

// The status of what path leads to, through symbolic links; none, with errno
// set, when it cannot be had.
std::optional<struct stat> status_through_links(const char* path);
inline std::optional<struct stat> status_through_links(const std::string& path) {
    return status_through_links(path.c_str());
}

// The status of the file open on fd; none, with errno set, when it cannot be had.
std::optional<struct stat> status_of(int fd);

}  // namespace ombu
