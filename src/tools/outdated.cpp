/*
 * Lists, sorted, the targets that a judgement without running scripts finds out of date, from the
 * named targets or else every recorded one; the exit status is 1 when any is listed.
 */
#include <algorithm>

#include "scheduler/dry_judgement.hpp"
#include "tools/target_records.hpp"
#include "tools/tool.hpp"
#include "tools/tool_output.hpp"

namespace ombu {

int outdated_tool(const tool_request& request) {
    // Kept alive to the end: names holds pointers into these strings.
    const std::vector<std::string> every_target =
        request.names.empty() ? recorded_targets() : std::vector<std::string>{};
    std::vector<const char*> names = request.names;
    for (const std::string& target : every_target) names.push_back(target.c_str());
    std::vector<std::string> outdated = judge_without_running(request.session, names);
    std::sort(outdated.begin(), outdated.end());
    for (const std::string& target : outdated) print_entry(request, target);
    return outdated.empty() ? 0 : 1;
}

}  // namespace ombu
