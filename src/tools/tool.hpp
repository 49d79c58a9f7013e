// The query tools of `ombu -t TOOL`: they read the database as a judgement
// does (under the targets' shared locks), run no script and change no file,
// except clean, which removes built targets.
#pragma once

#include <vector>

#include "base/diagnostics.hpp"
#include "scheduler/build_session.hpp"

namespace ombu {

struct tool_request {
    build_session& session;
    std::vector<const char*> names;  // the names after the options
    bool null_separated = false;     // -0: each entry ends with NUL, not LF
    bool dry_run = false;            // -n: clean prints only
    bool recursive = false;          // -r: prereqs follows targets down
};

// Each tool's exit status: 0, or 1 after an error (outdated: 1 when any
// target is out of date; script: 1 when some name has no script).
int list_tools(const tool_request& request);
int targets_tool(const tool_request& request);
int sources_tool(const tool_request& request);
int outdated_tool(const tool_request& request);
int why_tool(const tool_request& request);
int script_tool(const tool_request& request);
int prereqs_tool(const tool_request& request);
int clean_tool(const tool_request& request);

// Runs the tool named; an unknown name is FATAL and names the tools.
int run_tool(const char* tool, const tool_request& request);

}  // namespace ombu
