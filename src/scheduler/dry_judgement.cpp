/*
 * Answers what a build would run without running anything. judge_without_running marks session.dry
 * active, judges the names and resets the state afterwards. judge_names_only judges each name
 * through needs_rebuild, memoizing the answer in out_of_date and appending each stale name to
 * found in the order it was found.
 */
#include "scheduler/dry_judgement.hpp"

#include <unordered_map>

#include "base/diagnostics.hpp"
#include "scheduler/needs_rebuild.hpp"

namespace ombu {

namespace {}  // namespace

bool judging_only(const build_session& session) { return session.dry.active; }

bool judge_names_only(build_session& session, const std::vector<const char*>& names) {
    dry_judgement_state& state = session.dry;
    bool all_current = true;
    for (const char* name : names) {
        // A name judged before keeps its first answer, so found lists it only once and it is not
        // judged again.
        auto known = state.out_of_date.find(name);
        if (known == state.out_of_date.end()) {
            // A cycle is reported by the judgement; a build would fail there.
            const bool stale = needs_rebuild(false, session, name) != rebuild_decision::up_to_date;
            known = state.out_of_date.emplace(name, stale).first;
            if (stale) state.found.emplace_back(name);
        }
        if (known->second) all_current = false;
    }
    return all_current;
}

std::vector<std::string> judge_without_running(build_session& session,
                                               const std::vector<const char*>& names) {
    session.dry = dry_judgement_state{};
    session.dry.active = true;
    judge_names_only(session, names);
    std::vector<std::string> found = std::move(session.dry.found);
    // Reset again so that judging_only is false for any build that follows.
    session.dry = dry_judgement_state{};
    return found;
}

}  // namespace ombu
