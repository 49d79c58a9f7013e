/*
 * Maps the tool name given after -t to its function through a fixed table, and prints that table.
 * run_tool compares the name with each entry in table order and runs the first match. An entry
 * marked needs_names first refuses an empty name list as FATAL with status 1. A name that matches
 * no entry is FATAL too, and the message lists every tool name.
 */
#include <cstring>
#include <string>

#include "base/diagnostics.hpp"
#include "tools/tool.hpp"
#include "tools/tool_output.hpp"

namespace ombu {

namespace {

struct tool_entry {
    const char* name;
    int (*run)(const tool_request&);
    const char* summary;
    bool needs_names = false;
};

// The order here is the order list_tools prints and the order the unknown-tool message names.
constexpr tool_entry tools[] = {
    {"list", list_tools, "the tools, one a line"},
    {"targets", targets_tool, "every target built here, sorted"},
    {"sources", sources_tool, "every recorded prerequisite that is a source file, sorted"},
    {"outdated", outdated_tool,
     "the targets a build of the names (default: every target) would run; status 1 when any"},
    {"why", why_tool, "why a build would rebuild each name, or that it is up to date", true},
    {"script", script_tool, "the scripts the search tries for each name, * marking the one used",
     true},
    {"prereqs", prereqs_tool, "the recorded prerequisites of each name (-r: as a tree)", true},
    {"clean", clean_tool,
     "removes the built targets (every one, or those the names reach) and their records (-n: "
     "prints only)"},
};

}  // namespace

int list_tools(const tool_request& request) {
    for (const tool_entry& tool : tools) {
        // Pads each name to ten columns so the summaries line up; every name here is shorter than
        // ten characters, so why, for example, gets seven spaces.
        print_entry(request, std::string(tool.name) +
                                 std::string(10 - std::strlen(tool.name), ' ') + tool.summary);
    }
    return 0;
}

int run_tool(const char* tool, const tool_request& request) {
    for (const tool_entry& entry : tools) {
        if (std::strcmp(entry.name, tool) != 0) continue;
        if (entry.needs_names && request.names.empty()) {
            diagnostic_prefix(request.session.report, log_level::fatal)
                << "No filenames supplied.\n";
            return 1;
        }
        return entry.run(request);
    }
    std::string names;
    for (const tool_entry& entry : tools)
        names += std::string(names.empty() ? "" : ", ") + entry.name;
    diagnostic_prefix(request.session.report, log_level::fatal)
        << tool << ": Unknown tool; the tools are " << names << ".\n";
    return 1;
}

}  // namespace ombu
