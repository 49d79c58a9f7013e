#include "runner/find_script.hpp"

#include "base/diagnostics.hpp"
#include "base/file_status.hpp"
#include "database/recording.hpp"
#include "fingerprint/fingerprint.hpp"
#include "runner/script_hints.hpp"

namespace ombu {

namespace {

// The search directory one level up: everything up to the last "/" before its
// final character, or the current directory (empty) when there is none.
std::string parent_search_directory(const std::string& directory) {
    const auto slash = directory.rfind('/', directory.size() - 2);
    return slash == std::string::npos ? std::string() : directory.substr(0, slash + 1);
}

}  // namespace

void add_level_candidates(std::vector<script_candidate>& candidates, const std::string& directory,
                          const std::string& base) {
    candidates.push_back({directory + base + ".do", base, ""});
    auto position = base.find('.');
    if (position == std::string::npos) position = base.size();
    for (;;) {
        std::string extension = base.substr(position);
        candidates.push_back(
            {directory + "default" + extension + ".do", base.substr(0, position), extension});
        if (extension.empty()) return;
        position = base.find('.', position + 1);
        if (position == std::string::npos) position = base.size();
    }
}

std::vector<script_candidate> script_candidates(const std::string& name) {
    const auto slash = name.rfind('/');
    const auto base_start = slash == std::string::npos ? 0 : slash + 1;
    const std::string base = name.substr(base_start);
    std::vector<script_candidate> candidates;
    std::string directory = name.substr(0, base_start);
    for (;;) {
        add_level_candidates(candidates, directory, base);
        // Relative names stop at the current directory, absolute ones at "/".
        if (directory.size() < 2) return candidates;
        directory = parent_search_directory(directory);
    }
}

bool find_script(const reporter& report, fingerprint_cache& fingerprints, Job& job,
                 script_match& match, int pending_fd) {
    const std::string name = job.target;
    const auto slash = name.rfind('/');
    match.directory_prefix = name.substr(0, slash == std::string::npos ? 0 : slash + 1);
    for (script_candidate& candidate : script_candidates(name)) {
        job.script = std::move(candidate.path);
        if (!path_exists(job.script)) {
            // The recording's result does not matter to the search.
            record_absent_prerequisites(report, fingerprints, pending_fd, {job.script.c_str()});
            continue;
        }
        match.stem = std::move(candidate.stem);
        match.extension = std::move(candidate.extension);
        // A fingerprint that this process took while judging was taken before
        // the launch; the record must hold the script as it is from the launch on.
        fingerprints.forget(job.script);
        record_prerequisites(report, fingerprints, pending_fd, {job.script.c_str()});
        return true;
    }
    diagnostic_prefix(report, log_level::error) << name << ": Cannot find .do file to use.\n";
    hint_no_script(report, name);
    return false;
}

}  // namespace ombu
