#include "commands/inherited_environment.hpp"

#include <cstdlib>

#include "base/build_watch.hpp"
#include "base/progress_channel.hpp"
#include "database/failure_marks.hpp"
#include "locking/held_locks.hpp"
#include "scheduler/build_progress.hpp"

namespace ombu {

namespace {

// A copy: the process sets some of these variables later for its scripts,
// which may move the text that getenv pointed to.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

inherited_environment read_inherited_environment() {
    return {.watch = variable(build_watch_variable),
            .progress = variable(progress_channel_variable),
            .held_locks = variable(held_locks_variable),
            .build_name = variable(build_name_variable),
            .no_status = variable(no_status_variable),
            .term = variable("TERM")};
}

}  // namespace ombu
