#pragma once

#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "fingerprint/fingerprint.hpp"
#include "runner/job.hpp"

namespace ombu {

struct script_match {
    std::string directory_prefix;  // the target's directory part, with its final "/"
    std::string stem;
    std::string extension;  // empty for the target's own script
};

// One script that the search tries, with the arguments it would get.
struct script_candidate {
    std::string path;
    std::string stem;
    std::string extension;
};

// The candidates of one directory (empty: the current one, else ending in
// "/") for a target of this base name, in the order of the search: its own
// script, then the default scripts from the longest extension down to
// default.do, the catch-all, which comes last.
void add_level_candidates(std::vector<script_candidate>& candidates, const std::string& directory,
                          const std::string& base);

// Every script that the search for name's script tries, in order: in each
// directory from the name's own up to the current one (or "/"), its own
// script, then the default scripts from the longest extension down to
// default.do.
std::vector<script_candidate> script_candidates(const std::string& name);

// Finds the .do script of job.target (stored in job.script) and records the
// search into pending_fd: absent records for the candidates that were not
// there, the fingerprint of the one found.
bool find_script(const reporter& report, fingerprint_cache& fingerprints, Job& job,
                 script_match& match, int pending_fd);

}  // namespace ombu
