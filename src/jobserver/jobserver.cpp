/*
 * Parses an inherited job server's descriptor list, such as "3,4" or a lone "5", into fds,
 * reporting the first malformed piece as an ERROR.
 */
#include "jobserver/jobserver.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/diagnostics.hpp"
#include "jobserver/token_reader.hpp"

namespace ombu {

bool parse_fd_list(const reporter& report, const char* text, int* fds, int count) {
    const char* position = text;
    for (int slot = 0;; ++slot) {
        char* end;
        // Base 0 also accepts hex or octal forms such as "0x5"; when no digits follow, end stays
        // at position.
        long value = std::strtol(position, &end, 0);
        if (end == position) {
            report_error(report, text,
                         std::string(position) + ": File descriptor number not supplied.");
            return false;
        }
        // Below the range of int too: the conversion would wrap to some
        // other descriptor (-4294967295 to 1).
        if (value > INT_MAX || value < INT_MIN) {
            report_error(report, text, std::string(end) + ": File descriptor number too large.");
            return false;
        }
        fds[slot] = static_cast<int>(value);
        position = end;
        // With count 1 the loop stops after one number and leaves fds[1] untouched.
        if (slot == count - 1) break;
        if (*position == '\0') {
            // "5" with count 2 gives fds {5, 5}.
            fds[1] = fds[0];  // one number names both ends of the pipe
            break;
        }
        if (*position != ',') {
            report_error(report, text, std::string(position) + ": Missing comma.");
            return false;
        }
        ++position;
    }
    // After the last allowed number any text left is refused; "3,4,5" leaves ",5".
    if (*position != '\0') {
        report_error(report, text,
                     std::string(position) + ": Trailing junk after file descriptor(s).");
        return false;
    }
    return true;
}

}  // namespace ombu
