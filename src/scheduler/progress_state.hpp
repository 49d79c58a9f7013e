// What the progress display knows of the whole build, in the outermost build
// on a terminal; in a nested build, only that it sends its events on.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/progress_channel.hpp"
#include "base/status_row.hpp"

namespace ombu {

enum class progress_mode {
    none,     // nothing is shown, nothing is sent
    member,   // sends its events to the outermost build
    display,  // the outermost build on a terminal: counts and shows
};

struct shown_script {
    std::string pid;
    std::string name;
    std::string job;  // its pending file, as nested builds name the job
    bool named;       // a target named to ombu, rebuilt whatever its state
};

struct failed_script {
    std::string name;
    std::string how;  // "exit status 3", "signal 9 (Killed)"
    std::string job;
};

struct progress_state {
    progress_mode mode = progress_mode::none;
    std::size_t known = 0;     // jobs made
    std::size_t finished = 0;  // jobs ended, in any way
    std::size_t scripts = 0;   // scripts started
    std::size_t rebuilt = 0;
    std::size_t rebuilt_named = 0;
    std::size_t failed = 0;
    std::vector<shown_script> running;
    std::vector<failed_script> failed_scripts;
    std::unordered_set<std::string> failed_below;  // jobs in whose scripts a nested build failed
    std::chrono::steady_clock::time_point started;
    bool status_line = false;
    status_row row;            // the status line, when kept
    progress_channel channel;  // to the outermost build, or from the nested ones
};

}  // namespace ombu
