// Opening files into owned descriptors, and reading and writing them whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/owned_fd.hpp"

namespace ombu {

struct opened_file {
    owned_fd fd;    // not held when the open failed
    int error = 0;  // the open's error number, 0 when fd is held
};

// open(2) of path with the flags given (the caller's O_CLOEXEC included) and,
// for a file it creates, mode.
opened_file open_file(const char* path, int flags, mode_t mode = 0);
inline opened_file open_file(const std::string& path, int flags, mode_t mode = 0) {
    return open_file(path.c_str(), flags, mode);
}

// One read of up to size bytes into buffer, made again when a signal cut it
// short: the count read, 0 at the end, -1 with errno on failure.
ssize_t read_retrying(int fd, void* buffer, std::size_t size);

// One write of up to size bytes from buffer, made again when a signal cut it
// short: the count written, -1 with errno on failure.
ssize_t write_retrying(int fd, const void* buffer, std::size_t size);

// One read of up to size bytes, as read_retrying; none on failure.
std::optional<std::string> read_some(int fd, std::size_t size);

// Everything from fd's position to its end; a failed read ends it too.
std::string read_to_end(int fd);

// Writes all of text, in as many writes as it takes; false when one fails.
bool write_all(int fd, std::string_view text);

// Makes text the whole content of the file open on fd (for writing), written
// at its start; false when it cannot be emptied or written.
bool rewrite_file(int fd, std::string_view text);

// The first bytes of the file at path, up to size, in one read; none when it
// cannot be opened or read. Does not wait for the writer of a FIFO.
std::optional<std::string> read_file_start(const std::string& path, std::size_t size);

// Creates path, or empties it, and writes text as its content; false when it
// cannot be opened or a write fails.
bool write_whole_file(const std::string& path, std::string_view text);

}  // namespace ombu
