/*
 * Wraps open, read and write. open_file keeps the error number beside an owned descriptor, and
 * single reads and writes are retried on interruption. The whole-buffer and whole-file helpers
 * loop over those single calls.
 */
#include "base/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/retry_on_interrupt.hpp"

namespace ombu {

opened_file open_file(const char* path, int flags, mode_t mode) {
    opened_file opened;
    opened.fd.reset(open(path, flags, mode));
    // errno is taken at once, before anything else could change it.
    if (!opened.fd.held()) opened.error = errno;
    return opened;
}

ssize_t read_retrying(int fd, void* buffer, std::size_t size) {
    return retry_on_interrupt([&] { return read(fd, buffer, size); });
}

ssize_t write_retrying(int fd, const void* buffer, std::size_t size) {
    return retry_on_interrupt([&] { return write(fd, buffer, size); });
}

std::optional<std::string> read_some(int fd, std::size_t size) {
    std::string text(size, '\0');
    const ssize_t got = read_retrying(fd, text.data(), text.size());
    if (got < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(got));
    return text;
}

std::string read_to_end(int fd) {
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t got = read_retrying(fd, buffer, sizeof buffer);
        // A failed read ends the loop the same way the end does, returning what was read so far.
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

bool write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write_retrying(fd, text.data() + done, text.size() - done);
        // With 10 bytes, a write of 6 and then one of 4 ends the loop; a write of 0 would never
        // advance, so it counts as failure.
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool rewrite_file(int fd, std::string_view text) {
    if (ftruncate(fd, 0) != 0) return false;
    // One pwrite at offset 0, not at the descriptor's position; a short count is a failure.
    return pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

std::optional<std::string> read_file_start(const std::string& path, std::size_t size) {
    const opened_file file = open_file(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (!file.fd.held()) return std::nullopt;
    return read_some(file.fd.get(), size);
}

bool write_whole_file(const std::string& path, std::string_view text) {
    const opened_file file =
        open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    return file.fd.held() && write_all(file.fd.get(), text);
}

}  // namespace ombu
