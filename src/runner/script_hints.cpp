#include "runner/script_hints.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/file_io.hpp"
#include "base/file_status.hpp"
#include "base/hint.hpp"
#include "database/failure_marks.hpp"
#include "database/layout.hpp"
#include "runner/find_script.hpp"

namespace ombu {

namespace {

// The first line of a script, up to 256 bytes, without its newline.
std::string first_line(const std::string& path) {
    const std::optional<std::string> start = read_file_start(path, 256);
    if (!start) return {};
    return start->substr(0, start->find('\n'));
}

// The interpreter that a "#!" line names, as the system reads it: the word
// after "#!" and any blanks, up to a blank or the end of the line.
std::string interpreter_of(const std::string& line) {
    const auto start = line.find_first_not_of(" \t", 2);
    if (start == std::string::npos) return {};
    return line.substr(start, line.find_first_of(" \t", start) - start);
}

// The first script in directory (empty: the current one) that would make a
// target of this base name, in the order of the script search, leaving out
// the catch-all default.do: that one would make any name, misspelt or not.
std::string specific_script(const std::string& directory, const std::string& base) {
    std::vector<script_candidate> candidates;
    add_level_candidates(candidates, directory, base);
    candidates.pop_back();  // the catch-all
    for (const script_candidate& candidate : candidates) {
        if (path_exists(candidate.path)) return candidate.path;
    }
    return {};
}

// name as the build in the directory levels above the current one sees it,
// lexically ("../shapes" from sub is "shapes" from ".."); empty when it lies
// outside that directory. here: the current directory's components.
std::string seen_from_above(const std::vector<std::string>& here, std::size_t levels,
                            const std::string& name) {
    std::vector<std::string> parts(here.end() - static_cast<std::ptrdiff_t>(levels), here.end());
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto slash = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            parts.push_back(part);
        } else if (parts.empty()) {
            return {};
        } else {
            parts.pop_back();
        }
    }
    std::string seen;
    for (const auto& part : parts) seen += (seen.empty() ? "" : "/") + part;
    return seen;
}

// A build in a directory above the current one that knows name: it holds
// build records of it, or (only_records false) its script search would find
// a script for it, other than a catch-all default.do.
struct enclosing_build {
    std::string directory;  // "..", "../..", ...
    std::string evidence;   // its script or database file, as seen from here
    std::string name;       // the name to give it there
};

bool find_enclosing_build(const std::string& name, bool only_records, enclosing_build& found) {
    if (name.empty() || name[0] == '/') return false;
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) == nullptr) return false;
    std::vector<std::string> here;
    for (const char* part = std::strtok(path, "/"); part != nullptr;
         part = std::strtok(nullptr, "/")) {
        here.emplace_back(part);
    }
    const std::string base = name.substr(name.rfind('/') + 1);
    std::string up;
    for (std::size_t levels = 1; levels <= here.size(); ++levels) {
        up += up.empty() ? ".." : "/..";
        const std::string seen = seen_from_above(here, levels, name);
        if (seen.empty()) continue;
        const std::string records = up + "/" + database_path(seen, prerequisites_suffix);
        if (path_exists(records)) {
            found = {up, records, seen};
            return true;
        }
        if (only_records) continue;
        // The script that the search from there would find, from the name's
        // own directory up to there, leaving out the catch-all default.do.
        std::string directory = seen.substr(0, seen.size() - base.size());
        for (;;) {
            if (std::string script = specific_script(up + "/" + directory, base); !script.empty()) {
                found = {up, script, seen};
                return true;
            }
            if (directory.empty()) break;
            const auto slash = directory.rfind('/', directory.size() - 2);
            directory = slash == std::string::npos ? std::string() : directory.substr(0, slash + 1);
        }
    }
    return false;
}

void hint_enclosing_build(const reporter& report, const std::string& name,
                          const enclosing_build& build) {
    const std::string advice = "The build in " + build.directory + " makes it (" + build.evidence +
                               "): run ombu -C " + build.directory + " " + build.name +
                               " from here, or ombu " + build.name + " in " + build.directory +
                               " itself.";
    print_hint(report, name, advice.c_str());
}

}  // namespace

void hint_no_script(const reporter& report, const std::string& name) {
    enclosing_build build;
    if (find_enclosing_build(name, false, build)) {
        hint_enclosing_build(report, name, build);
    } else if (!path_exists(name)) {
        print_hint(report, name, "No file of this name exists either: is the name misspelt?");
    }
}

void hint_source_with_script(const reporter& report, const std::string& name) {
    // Its records are those of a build above: removing it would lose the
    // target, and building it from there is the advice.
    enclosing_build build;
    if (find_enclosing_build(name, true, build)) {
        hint_enclosing_build(report, name, build);
        return;
    }
    const auto slash = name.rfind('/');
    const std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
    // The name's own directory, then each one above it up to the current one.
    std::string directory = name.substr(0, name.size() - base.size());
    for (;;) {
        const std::string script = specific_script(directory, base);
        if (!script.empty()) {
            const std::string advice =
                "A file without build records counts as a source, which "
                "ombu leaves alone: remove it to have " +
                script + " make it.";
            print_hint(report, name, advice.c_str());
            return;
        }
        if (directory.size() < 2) break;
        const auto up = directory.rfind('/', directory.size() - 2);
        directory = up == std::string::npos ? std::string() : directory.substr(0, up + 1);
    }
    if (find_enclosing_build(name, false, build)) hint_enclosing_build(report, name, build);
}

void hint_source_asked_for(const reporter& report, const std::string& build,
                           const std::string& name) {
    const std::string script = name + ".do";
    if (!path_exists(script) || !note_once_in_this_build(build, name)) return;
    const std::string advice = "Counts as a source: it exists without build records, although " +
                               script +
                               " would make it (were the records removed?). Remove it to have " +
                               script + " make it again.";
    print_hint(report, name, advice.c_str());
}

void hint_unstartable_script(const reporter& report, const Job& job, int child_end, int status) {
    // 255: the exit of a child that could not start the script; 127: that of
    // "#!/usr/bin/env NAME" when env finds no NAME.
    if (child_end != child_exited || (status != 255 && status != 127)) return;
    if (job.script.empty()) return;
    const std::optional<struct stat> file = status_through_links(job.script);
    if (!file || !S_ISREG(file->st_mode)) return;
    const std::string line = first_line(job.script);
    const bool interpreter_line = line.rfind("#!", 0) == 0;
    if (status == 255 && !may_execute(job.script.c_str())) {
        print_hint(report, job.script,
                   "Scripts must be executable: chmod +x on it lets ombu start it.");
    } else if (interpreter_line && line.back() == '\r') {
        print_hint(report, job.script,
                   "Its first line ends in a carriage return (CRLF line endings), which the "
                   "system takes as part of the interpreter's name: save it with LF line "
                   "endings.");
    } else if (status != 255) {
        return;
    } else if (!interpreter_line) {
        print_hint(report, job.script,
                   "A script's first line names its interpreter, as in #!/bin/sh.");
    } else if (const std::string interpreter = interpreter_of(line);
               !interpreter.empty() && !path_exists(interpreter)) {
        const std::string advice =
            "Its first line names the interpreter " + interpreter + ", which does not exist.";
        print_hint(report, job.script, advice.c_str());
    }
}

void hint_target_written_directly(const reporter& report, const Job& job) {
    // Unchanged since the launch: a target that only gathers others, say.
    const file_state now = state_of(job.target);
    if (!now.exists || !S_ISREG(now.mode) || same_state(now, job.target_before)) return;
    print_hint(report, job.target,
               "The script wrote the target itself and no output file, so an empty file "
               "replaces it: a script writes its result into its third argument, \"$3\".");
}

}  // namespace ombu
