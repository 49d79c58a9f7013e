#include "locking/lock_wait.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/build_watch.hpp"
#include "base/diagnostics.hpp"
#include "base/file_identity.hpp"
#include "base/file_status.hpp"
#include "base/interrupt.hpp"
#include "base/paths.hpp"
#include "base/process.hpp"
#include "locking/held_locks.hpp"
#include "locking/wait_notes.hpp"

namespace ombu {

namespace {

// True when the holders of wanted wait, directly or through the holders of
// what they wait for, for a lock held upstream of this process.
bool waits_lead_back(const held_lock_set& held, const std::string& wanted) {
    std::vector<std::string> frontier{wanted};
    std::vector<file_identity> visited;
    while (!frontier.empty()) {
        const std::string lock = frontier.back();
        frontier.pop_back();
        for (const auto& next : waited_for_under(lock)) {
            const auto status = status_through_links(next);
            if (!status) continue;
            const file_identity id = identity_of_status(*status);
            if (held_upstream(held, id)) return true;
            if (std::find(visited.begin(), visited.end(), id) != visited.end()) continue;
            visited.push_back(id);
            frontier.push_back(next);
        }
    }
    return false;
}

}  // namespace

lock_wait_outcome acquire_lock(const held_lock_set& held, const build_watch& watch, int fd,
                               const std::string& lock_name, bool exclusive) {
    const lock_wait_outcome interrupted = {lock_wait::failed, EINTR};
    // Holding nothing, this process cannot be part of a cycle: just wait.
    const std::vector<held_lock> upstream = upstream_locks(held);
    if (upstream.empty()) {
        if (build_gone(watch)) return interrupted;
        if (lock_whole_file(fd, exclusive)) return {lock_wait::locked};
        return {lock_wait::failed, errno};
    }
    // Otherwise wait in short steps, looking each time whether the holders of
    // the lock wait for this process's own upstream locks.
    const std::string wanted = absolute_path(lock_name);
    const wait_notes notes(upstream, wanted);
    useconds_t pause = 2000;
    for (;;) {
        if (waits_lead_back(held, wanted)) return {lock_wait::cycle};
        if (interrupt_signal() != 0 || build_gone(watch)) return interrupted;
        usleep(pause);
        pause = std::min<useconds_t>(pause * 2, 100000);
        const lock_attempt taken = try_lock_whole_file(fd, exclusive);
        if (taken.outcome == lock_try::taken) return {lock_wait::locked};
        if (taken.outcome == lock_try::failed) return {lock_wait::failed, taken.error};
    }
}

void report_cycle(const reporter& report, const std::string& target) {
    diagnostic_prefix(report, log_level::error) << target << ": Dependency cycle detected.\n";
}

}  // namespace ombu
