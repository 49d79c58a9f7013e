/*
 * Path helpers: only getcwd and realpath touch the system; the rest compares strings around the
 * last "/" and by prefix.
 */
#include "base/paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace ombu {

std::string absolute_path(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles from 256
    // bytes; any other error returns name unchanged.
    std::string directory(256, '\0');
    while (getcwd(directory.data(), directory.size()) == nullptr) {
        if (errno != ERANGE) return name;
        directory.resize(directory.size() * 2);
    }
    directory.resize(directory.find('\0'));
    return directory + "/" + name;
}

bool is_directory_reference(const std::string& name) {
    if (name == "/") return true;
    const auto slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    return last.empty() || last == "." || last == "..";
}

std::optional<std::string> real_directory_of(const std::string& name) {
    const auto slash = name.rfind('/');
    std::string directory(".");
    // For "/x" the slash sits at 0, so its directory is "/", not the empty text before it.
    if (slash == 0) {
        directory.front() = '/';
    } else if (slash != std::string::npos) {
        directory.assign(name, 0, slash);
    }
    char resolved[PATH_MAX];
    if (realpath(directory.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

bool lies_within(const std::string& path, const std::string& directory) {
    if (!path.starts_with(directory)) return false;
    // Without the "/" check, "/a/bc" would lie within "/a/b".
    return path.size() == directory.size() || directory == "/" || path[directory.size()] == '/';
}

}  // namespace ombu
