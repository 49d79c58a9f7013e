#include <set>
#include <sstream>
#include <string>

#include "database/record.hpp"
#include "scheduler/rebuild_reasons.hpp"
#include "tools/target_records.hpp"
#include "tools/tool.hpp"
#include "tools/tool_output.hpp"

namespace ombu {

namespace {

const char* kind_word(const prerequisite_record& record) {
    if (record.every_build) return "always";
    switch (record.print.type) {
        case regular_file:
            return "file";
        case directory:
            return "dir";
        case special:
            return "special";
        default:
            return "absent";
    }
}

// "<kind> <time> <hash> <name>": the time and the first 12 digits of the
// hash, or "-" where the record has none. An every-build record's name is
// the build that ran the script.
std::string record_line(const prerequisite_record& record) {
    std::ostringstream line;
    line << kind_word(record) << ' ';
    if (record.every_build || record.print.type == absent) {
        line << "- ";
    } else {
        line << local_time(record.print.timestamp) << ' ';
    }
    if (!record.every_build && record.print.type == regular_file) {
        std::ostringstream hash;
        write_hash(hash, record.print.hash);
        line << hash.str().substr(0, 12) << ' ';
    } else {
        line << "- ";
    }
    line << record.name;
    return line.str();
}

struct tree_walk {
    const tool_request& request;
    std::set<std::string> shown;  // targets whose records are printed already
    bool failed = false;
};

// The records of target, indented by depth; with -r the records of each
// prerequisite that is a target follow it, one level deeper, the first time
// it is met.
void print_records(tree_walk& walk, const std::string& target, std::size_t depth) {
    std::vector<prerequisite_record> records;
    if (read_target_records(walk.request.session, target, records, depth == 0) !=
        records_read::read) {
        walk.failed = true;
    }
    for (const prerequisite_record& record : records) {
        print_entry(walk.request, std::string(2 * depth, ' ') + record_line(record));
        if (!walk.request.recursive || record.every_build || record.print.type == absent ||
            !has_records(record.name) || !walk.shown.insert(record.name).second) {
            continue;
        }
        print_records(walk, record.name, depth + 1);
    }
}

}  // namespace

int prereqs_tool(const tool_request& request) {
    tree_walk walk{request, {}};
    for (const char* name : request.names) {
        walk.shown = {name};
        print_records(walk, name, 0);
    }
    return walk.failed ? 1 : 0;
}

}  // namespace ombu
