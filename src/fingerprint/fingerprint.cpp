#include "fingerprint/fingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "base/file_io.hpp"
#include "base/file_status.hpp"

namespace ombu {

namespace {

// Pieces this large keep the read calls' share of hashing time small. The
// buffer is the file's size and one byte (the read that finds the end), up to
// a piece: a small file costs a small allocation.
constexpr std::size_t read_piece = 128 * 1024;

// Streams the content of a regular file into state in pieces. False when the
// file cannot be opened, is no longer a regular file, or a read fails.
bool absorb_file(const std::string& name, cubehash_state& state) {
    // O_NONBLOCK keeps a FIFO that replaced the file since lstat from
    // blocking the open; the fstat below then refuses it.
    const opened_file file = open_file(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!file.fd.held()) return false;
    const std::optional<struct stat> status = status_of(file.fd.get());
    bool whole = status && S_ISREG(status->st_mode);
    const std::size_t size =
        whole ? std::min(read_piece, static_cast<std::size_t>(status->st_size) + 1) : 0;
    std::vector<unsigned char> buffer(size);
    while (whole) {
        const ssize_t got = read_retrying(file.fd.get(), buffer.data(), buffer.size());
        if (got == 0) break;
        if (got > 0) {
            state.absorb(buffer.data(), static_cast<std::size_t>(got));
        } else {
            whole = false;
        }
    }
    return whole;
}

// A file that cannot be read to its end gets the digest of empty content, as
// one that cannot be opened does: a partial digest would depend on where the
// error struck.
digest content_digest(const std::string& name) {
    cubehash_state state;
    return absorb_file(name, state) ? state.finish() : cubehash_state().finish();
}

}  // namespace

fingerprint make_fingerprint(const std::string& name, const fingerprint* previous) {
    const std::optional<struct stat> status = status_of_name(name);
    if (!status) return fingerprint();
    return fingerprint_of_status(name, *status, previous);
}

fingerprint fingerprint_of_status(const std::string& name, const struct stat& status,
                                  const fingerprint* previous) {
    fingerprint print;
    print.timestamp = static_cast<std::int64_t>(status.st_mtime);
    if (S_ISDIR(status.st_mode)) {
        print.type = directory;
    } else if (!S_ISREG(status.st_mode)) {
        print.type = special;
    } else {
        print.type = regular_file;
        // Only the time is compared: an unchanged time means an unchanged
        // file, whatever kind previous recorded.
        print.hash = previous != nullptr && previous->timestamp == print.timestamp
                         ? previous->hash
                         : content_digest(name);
    }
    return print;
}

const fingerprint& fingerprint_cache::lookup(const std::string& name, const fingerprint* previous) {
    auto [found, inserted] = entries_.try_emplace(name);
    entry& cached = found->second;
    const bool lends_again = previous != nullptr && previous->timestamp == cached.print.timestamp;
    if (inserted || (cached.lent && !lends_again)) {
        cached.print = make_fingerprint(name, previous);
        cached.lent = previous != nullptr && cached.print.type == regular_file &&
                      previous->timestamp == cached.print.timestamp;
    }
    return cached.print;
}

void fingerprint_cache::forget(const std::string& name) {
    entries_.erase(name);
    source_answers_.erase(name);
    judgements_.erase(name);
    // A listing read before this process made or removed a file of name's
    // would answer for it wrongly.
    directories_.clear();
}

}  // namespace ombu
