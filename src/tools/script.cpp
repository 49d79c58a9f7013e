/*
 * For each name, prints the script candidates in the search's order up to the first that exists,
 * which is marked with *, under a name: header when there are several names; the status is 1 when
 * some name has none.
 */
#include "base/file_status.hpp"
#include "runner/find_script.hpp"
#include "tools/tool.hpp"
#include "tools/tool_output.hpp"

namespace ombu {

int script_tool(const tool_request& request) {
    int status = 0;
    for (const char* name : request.names) {
        if (request.names.size() > 1) print_entry(request, std::string(name) + ":");
        bool found = false;
        for (const script_candidate& candidate : script_candidates(name)) {
            // The search's own test: a dangling link is not there.
            found = path_exists(candidate.path);
            print_entry(request, (found ? "* " : "  ") + candidate.path);
            if (found) break;
        }
        if (!found) status = 1;
    }
    return status;
}

}  // namespace ombu
