// The names in one directory, read in one pass.
#pragma once

#include <string>
#include <unordered_set>

namespace ombu {

struct directory_listing {
    enum class outcome { listed, missing, unreadable };
    outcome found = outcome::unreadable;
    // Entries that are files or directories themselves.
    std::unordered_set<std::string> plain;
    // Symbolic links and entries of a type the listing does not tell: whether
    // such a name leads to a file needs a look of its own.
    std::unordered_set<std::string> uncertain;
};

// missing: the path does not lead to a directory (nothing below it exists);
// unreadable: it cannot be listed for another reason.
directory_listing list_directory(const std::string& path);

}  // namespace ombu
