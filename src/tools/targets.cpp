/*
 * Prints the name of every target that has records, in the sorted order recorded_targets gives.
 */
#include "tools/target_records.hpp"
#include "tools/tool.hpp"
#include "tools/tool_output.hpp"

namespace ombu {

int targets_tool(const tool_request& request) {
    for (const std::string& target : recorded_targets()) print_entry(request, target);
    return 0;
}

}  // namespace ombu
