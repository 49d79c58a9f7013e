// Changes to names and to the status of files: renaming, unlinking, modes
// and modification times.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

namespace ombu {

// Renames from to to (replacing what to names); 0, or the error number.
int rename_entry(const std::string& from, const std::string& to);

// Unlinks a file (never a directory); 0, or the error number.
int unlink_file(const std::string& path);

// Removes a directory when it is empty; 0, or the error number.
int remove_empty_directory(const std::string& path);

// Sets the permission bits of the file open on fd; false with errno on failure.
bool set_mode(int fd, mode_t mode);

// Sets the modification time of the file open on fd, or of the file that
// path leads to (through symbolic links), leaving its access time; false when
// that fails.
bool set_modification_time(int fd, const timespec& time);
bool set_modification_time(const std::string& path, const timespec& time);

// Sets the modification time of the file open on fd to the file system's
// present time and returns that time; none when either step fails.
std::optional<timespec> stamp_modification_time(int fd);

}  // namespace ombu
