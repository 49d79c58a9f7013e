#include "base/status_row.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "base/retry_on_interrupt.hpp"

namespace ombu {

namespace {

bool terminal_size(int& rows, int& columns) {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

void write_out(const std::string& text) {
    std::clog.flush();  // a line of ours goes before, not inside
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = retry_on_interrupt(
            [&] { return write(STDERR_FILENO, text.data() + done, text.size() - done); });
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

// The scrolling region from the top row to the one above the bottom; the
// sequence moves the cursor home, so it is saved around it.
std::string scroll_above(int rows) { return "\0337\033[1;" + std::to_string(rows - 1) + "r\0338"; }

std::string clear_row(int row) { return "\0337\033[" + std::to_string(row) + ";1H\033[2K\0338"; }

}  // namespace

bool standard_error_is_terminal(const char* term) {
    return isatty(STDERR_FILENO) == 1 && term != nullptr && *term != '\0' &&
           std::strcmp(term, "dumb") != 0;
}

bool open_status_row(status_row& row) {
    int rows = 0;
    int columns = 0;
    if (!terminal_size(rows, columns) || rows < 3 || columns < 10) return false;
    // A new line first, so that a cursor on the bottom row moves up out of it
    // with what stood above; then the cursor goes back to the line it left.
    write_out("\n" + scroll_above(rows) + "\033[1A");
    row.kept_rows = rows;
    return true;
}

void show_status(status_row& row, std::string_view text) {
    if (row.kept_rows == 0) return;
    int rows = 0;
    int columns = 0;
    if (!terminal_size(rows, columns) || rows < 3 || columns < 10) return;
    std::string out;
    if (rows != row.kept_rows) {
        // Resized: the region follows the new bottom.
        out += clear_row(row.kept_rows) + scroll_above(rows);
        row.kept_rows = rows;
    }
    // One column is left free: writing the last one would wrap on some terminals.
    const std::size_t width = static_cast<std::size_t>(columns) - 1;
    out += "\0337\033[" + std::to_string(rows) + ";1H\033[2K";
    out.append(text.substr(0, width));
    out += "\0338";
    write_out(out);
}

void close_status_row(status_row& row) {
    if (row.kept_rows == 0) return;
    int rows = row.kept_rows;
    int columns = 0;
    terminal_size(rows, columns);
    write_out("\0337\033[r\0338" + clear_row(rows));
    row.kept_rows = 0;
}

}  // namespace ombu
