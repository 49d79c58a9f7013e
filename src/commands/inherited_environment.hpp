// What a process of a build takes from the environment it started with. It
// is read once, first thing, by the command front end; nothing below it
// reads the environment (the builds it starts inherit what it sets there).
#pragma once

#include <optional>
#include <string>

namespace ombu {

struct inherited_environment {
    std::optional<std::string> watch;       // the outermost build's watch pipe
    std::optional<std::string> progress;    // the progress channel
    std::optional<std::string> held_locks;  // the locks held upstream
    std::optional<std::string> build_name;  // the name of the running build
    std::optional<std::string> no_status;   // set and not empty: no status line
    std::optional<std::string> term;        // the terminal's kind
};

inherited_environment read_inherited_environment();

// The value as the functions that take it want it: null for none.
inline const char* text_of(const std::optional<std::string>& value) {
    return value ? value->c_str() : nullptr;
}

}  // namespace ombu
