#include <cerrno>
#include <deque>
#include <set>
#include <string>

#include "base/diagnostics.hpp"
#include "base/directory_tree.hpp"
#include "base/paths.hpp"
#include "database/layout.hpp"
#include "locking/target_lock.hpp"
#include "tools/target_records.hpp"
#include "tools/tool.hpp"
#include "tools/tool_output.hpp"

namespace ombu {

namespace {

struct cleaning {
    const tool_request& request;
    std::string tree;      // the directory cleaned, resolved
    std::string database;  // its .ombu, resolved
    int status = 0;
};

void leave_alone(cleaning& clean, const std::string& name, const char* why) {
    report_error(clean.request.session.report, name, why, log_level::warning);
    clean.status = 1;
}

// Every target, or the named ones and the targets their records reach.
std::vector<std::string> targets_to_clean(cleaning& clean) {
    if (clean.request.names.empty()) return recorded_targets();
    std::set<std::string> found;
    std::deque<std::string> waiting;
    for (const char* name : clean.request.names) {
        if (!has_records(name)) {
            leave_alone(clean, name, "Not a built target; left alone.");
        } else if (found.insert(name).second) {
            waiting.emplace_back(name);
        }
    }
    std::vector<prerequisite_record> records;
    for (; !waiting.empty(); waiting.pop_front()) {
        // A target being built is left alone below; what it reaches is not
        // waited for.
        switch (read_target_records(clean.request.session, waiting.front(), records, true, false)) {
            case records_read::read:
            case records_read::busy:
                break;
            default:
                clean.status = 1;
        }
        for (const prerequisite_record& record : records) {
            if (record.every_build || record.print.type == absent || !has_records(record.name)) {
                continue;
            }
            if (found.insert(record.name).second) waiting.push_back(record.name);
        }
    }
    return {found.begin(), found.end()};
}

// A relative name without "..", whose directory and database directory,
// every link resolved, lie in the tree and its .ombu.
bool inside_tree(const cleaning& clean, const std::string& target) {
    if (target.empty() || target.front() == '/' || is_directory_reference(target)) return false;
    for (std::size_t start = 0; start <= target.size();) {
        const auto end = std::min(target.find('/', start), target.size());
        if (target.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    // A directory that is not there holds no output to remove.
    const auto directory = real_directory_of(target);
    const auto records = real_directory_of(database_path(target, prerequisites_suffix));
    return (!directory || lies_within(*directory, clean.tree)) && records &&
           lies_within(*records, clean.database);
}

// The output first and the prerequisites file last: stopped half way, the
// target is still a target (missing, so rebuilt), never a source.
void clean_target(cleaning& clean, const std::string& target) {
    if (!inside_tree(clean, target)) {
        leave_alone(clean, target, "Outside the tree cleaned; left alone.");
        return;
    }
    // A target whose script runs, or that a judgement reads, is not waited for.
    const std::string lock_name = database_path(target, lock_suffix);
    target_lock lock;
    const lock_outcome locked =
        take_target_lock(clean.request.session.report, clean.request.session.locks,
                         {.target = target,
                          .lock_name = lock_name,
                          .exclusive = !clean.request.dry_run,
                          .may_wait = false},
                         lock);
    if (locked.status == lock_status::busy) {
        leave_alone(clean, target, "Being built; left alone.");
        return;
    }
    if (locked.status != lock_status::locked) {
        if (locked.status != lock_status::cycle) {
            report_system_error(clean.request.session.report, lock_name, locked.error);
        }
        clean.status = 1;
        return;
    }
    for (const std::string& file :
         {target, target + output_suffix, database_path(target, pending_suffix),
          database_path(target, failed_suffix), database_path(target, prerequisites_suffix)}) {
        if (!entry_exists(file)) continue;
        print_entry(clean.request, file);
        if (clean.request.dry_run) continue;
        if (remove_tree(file) != 0) {
            report_system_error(clean.request.session.report, file, errno);
            clean.status = 1;
            return;
        }
    }
}

}  // namespace

int clean_tool(const tool_request& request) {
    const auto tree = real_directory_of("./.");
    const auto database = real_directory_of(std::string(database_prefix) + ".");
    if (!tree || !database) {
        report_system_error(request.session.report, database_directory, errno);
        return 1;
    }
    cleaning clean{request, *tree, *database};
    for (const std::string& target : targets_to_clean(clean)) clean_target(clean, target);
    return clean.status;
}

}  // namespace ombu
