/*
 * Explains, for each name, why a build would rebuild it. A dry judgement runs with the session's
 * reason lines captured in a string. The name may be among the outdated targets while no captured
 * line explains the name itself. In that case silent_reasons adds lines from its own records: one
 * per recorded prerequisite that is itself outdated, or else one line saying the records cannot be
 * used or read. Names without records are reported as errors and skipped.
 */
#include <algorithm>
#include <sstream>
#include <string>

#include "base/diagnostics.hpp"
#include "scheduler/dry_judgement.hpp"
#include "scheduler/rebuild_reasons.hpp"
#include "tools/target_records.hpp"
#include "tools/tool.hpp"
#include "tools/tool_output.hpp"

namespace ombu {

namespace {

// The lines of the verbose flag that the judgement of name gives, every
// difference of every target judged, without their prefix.
std::vector<std::string> judge_with_reasons(build_session& session, const char* name,
                                            std::vector<std::string>& outdated) {
    std::ostringstream reasons;
    // Points at a local stream only for this judgement and is reset before returning, so the
    // session never keeps a pointer to the stream after it is gone.
    session.reasons_out = &reasons;
    outdated = judge_without_running(session, {name});
    session.reasons_out = nullptr;
    std::vector<std::string> lines;
    std::istringstream text(reasons.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// The judgement says nothing of a target whose recorded prerequisites would
// be rebuilt first (a build judges it again afterwards), nor of records it
// cannot use: say which.
std::vector<std::string> silent_reasons(build_session& session, const std::string& name,
                                        const std::vector<std::string>& outdated, bool& readable) {
    std::vector<std::string> lines;
    std::vector<prerequisite_record> records;
    // report_missing is false because the caller has already checked that the records exist; any
    // result other than read leaves readable false.
    readable = read_target_records(session, name, records, false) == records_read::read;
    for (const prerequisite_record& record : records) {
        if (record.every_build || record.name == name) continue;
        if (std::find(outdated.begin(), outdated.end(), record.name) != outdated.end()) {
            lines.push_back(name + " needs rebuilding because " + record.name + " is out of date.");
        }
    }
    if (lines.empty()) {
        lines.push_back(name + (readable
                                    ? " needs rebuilding because its records cannot be used."
                                    : " needs rebuilding because its records cannot be read."));
    }
    return lines;
}

}  // namespace

int why_tool(const tool_request& request) {
    // Every difference, each with its line.
    build_session& session = request.session;
    session.report.verbose = true;
    session.keep_going = true;
    int status = 0;
    for (const char* name : request.names) {
        const std::string target = name;
        if (!has_records(target)) {
            std::vector<prerequisite_record> none;
            // Called only for its No records error; the empty vector is not used.
            read_target_records(session, target, none, true);
            status = 1;
            continue;
        }
        std::vector<std::string> outdated;
        std::vector<std::string> lines = judge_with_reasons(session, name, outdated);
        if (std::find(outdated.begin(), outdated.end(), target) == outdated.end()) {
            print_entry(request, target + " is up to date.");
            continue;
        }
        const std::string own = target + " needs rebuilding because ";
        // For a target app, own is "app needs rebuilding because "; lines about other targets do
        // not count.
        if (std::none_of(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.starts_with(own); })) {
            bool readable = true;
            for (std::string& line : silent_reasons(session, target, outdated, readable)) {
                lines.push_back(std::move(line));
            }
            // Only unreadable records change the status; an outdated target alone leaves it at 0.
            if (!readable) status = 1;
        }
        for (const std::string& line : lines) print_entry(request, line);
    }
    return status;
}

}  // namespace ombu
