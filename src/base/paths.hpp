// Names of files as every process of a build can use them.
#pragma once

#include <optional>
#include <string>

namespace ombu {

// name made absolute against the current directory; name itself when it is
// absolute already or the current directory cannot be had.
std::string absolute_path(const std::string& name);

// True for names that denote no file of their own to build or remove: "/"
// itself, or a name whose last component is empty, "." or "..".
bool is_directory_reference(const std::string& name);

// The directory that name lies in, with every symbolic link resolved
// (realpath of the part before the last "/", or of "."); nothing when it
// cannot be resolved.
std::optional<std::string> real_directory_of(const std::string& name);

// True when path is directory itself or lies below it; both absolute and
// resolved.
bool lies_within(const std::string& path, const std::string& directory);

}  // namespace ombu
