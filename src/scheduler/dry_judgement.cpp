#include "scheduler/dry_judgement.hpp"

#include <unordered_map>

#include "base/diagnostics.hpp"
#include "scheduler/needs_rebuild.hpp"

namespace ombu {

namespace {

struct judgement_state {
    bool active = false;
    // Nothing runs, so a name judged once stays judged: without this a name
    // reached along many paths would be judged along each.
    std::unordered_map<std::string, bool> out_of_date;
    std::vector<std::string> found;
};

judgement_state state;

}  // namespace

bool judging_only() { return state.active; }

bool judge_names_only(build_session& session, const std::vector<const char*>& names) {
    bool all_current = true;
    for (const char* name : names) {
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
    state = judgement_state{};
    state.active = true;
    judge_names_only(session, names);
    std::vector<std::string> found = std::move(state.found);
    state = judgement_state{};
    return found;
}

}  // namespace ombu
