/*
 * Prints every prerequisite recorded for any built target that is a source file and not an
 * every-build record, once each and sorted.
 */
#include <set>

#include "database/layout.hpp"
#include "tools/target_records.hpp"
#include "tools/tool.hpp"
#include "tools/tool_output.hpp"

namespace ombu {

int sources_tool(const tool_request& request) {
    int status = 0;
    // A set drops a source named by several targets and keeps the output sorted.
    std::set<std::string> sources;
    std::vector<prerequisite_record> records;
    for (const std::string& target : recorded_targets()) {
        // The records before a damaged line still count.
        if (read_target_records(request.session, target, records, true) != records_read::read) {
            // Only the status changes here; the loop goes on to the next target.
            status = 1;
        }
        for (const prerequisite_record& record : records) {
            if (!record.every_build && is_source_file(request.session.fingerprints, record.name))
                sources.insert(record.name);
        }
    }
    for (const std::string& source : sources) print_entry(request, source);
    return status;
}

}  // namespace ombu
