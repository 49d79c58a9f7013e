// Making and removing directories with what lies below or above them.
#pragma once

#include <string>
#include <vector>

namespace ombu {

// Makes path and its missing ancestors, parents first; reports nothing.
void make_directories(const std::string& path);

// Removes a file, or a directory with everything below it, never following
// symbolic links. Refuses "/" and names ending in "", "." or "..": -1, EINVAL.
int remove_tree(const std::string& path);

// True when something is there under path, a dangling symbolic link too.
bool entry_exists(const std::string& path);

// True when path names a directory itself (not a link to one).
bool is_directory(const std::string& path);

// The regular files below directory, as paths relative to it, in no
// particular order; symbolic links are not followed. Unreadable parts are
// passed over.
std::vector<std::string> files_below(const std::string& directory);

}  // namespace ombu
