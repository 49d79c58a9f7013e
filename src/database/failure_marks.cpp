#include "database/failure_marks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/build_watch.hpp"
#include "base/diagnostics.hpp"
#include "base/file_io.hpp"
#include "database/layout.hpp"

namespace ombu {

std::string join_build(const build_watch& watch, const char* inherited) {
    // A process that joined the watch of a running outermost build belongs to
    // it; any other is an outermost build, whatever name it inherited.
    if (watch.watched_fd >= 0 && inherited != nullptr && *inherited != '\0') return inherited;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::string build_name = std::to_string(getpid()) + "." + std::to_string(now.tv_sec) +
                                   "." + std::to_string(now.tv_nsec);
    setenv(build_name_variable, build_name.c_str(), 1);
    return build_name;
}

void mark_failed(const std::string& build, const std::string& target) {
    if (build.empty()) return;
    // A mark only saves work: without one the target runs again.
    write_whole_file(database_path(target, failed_suffix), build);
}

void clear_failure_mark(const std::string& target) {
    std::remove(database_path(target, failed_suffix).c_str());
}

bool failed_in_this_build(const build_watch& watch, const std::string& build,
                          const std::string& target) {
    if (build.empty()) return false;
    const std::optional<std::string> mark =
        read_file_start(database_path(target, failed_suffix), build.size() + 1);
    // A process of the build that outlives its outermost build stops (the
    // watch has ended): its marks count no more.
    return mark == build && !build_gone(watch);
}

bool note_once_in_this_build(const std::string& build, const std::string& target) {
    if (build.empty()) return true;
    const opened_file mark = open_file(database_path(target, noted_suffix),
                                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (!mark.fd.held()) return true;  // without a mark, a note may come twice
    const bool noted = read_some(mark.fd.get(), build.size() + 1) == build;
    if (!noted) rewrite_file(mark.fd.get(), build);
    return !noted;
}

bool skip_failed_target(const reporter& report, const build_watch& watch, const std::string& build,
                        const std::string& target) {
    if (!failed_in_this_build(watch, build, target)) return false;
    // Its failure has been reported where it happened.
    if (report.debug) {
        diagnostic_prefix(report, log_level::info) << target << ": Failed earlier in this build.\n";
    }
    return true;
}

}  // namespace ombu
