// The bottom row of the terminal on standard error, kept for one status line
// while everything written above it (by this process, its scripts and their
// builds, which write to the terminal directly) scrolls whole: the rows above
// it are made the terminal's scrolling region.
#pragma once

#include <string_view>

namespace ombu {

// The row as this process keeps it.
struct status_row {
    int kept_rows = 0;  // the terminal's height when the row was kept; 0: none kept
};

// True when standard error is a terminal that takes the control sequences
// (TERM set, and not "dumb").
bool standard_error_is_terminal(const char* term);

// Keeps the bottom row. False, and nothing changed, when the terminal is too
// small or its size unknown.
bool open_status_row(status_row& row);

// Shows text on the kept row, cut to the terminal's width, in place of what
// it showed; one write, so that no other writer's line can land inside it.
void show_status(status_row& row, std::string_view text);

// Empties the kept row and gives it back to the scrolling.
void close_status_row(status_row& row);

}  // namespace ombu
