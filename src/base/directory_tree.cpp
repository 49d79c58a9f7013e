#include "base/directory_tree.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/directory_stream.hpp"
#include "base/paths.hpp"

namespace ombu {

namespace {

// The names in directory but "." and "..", read whole before anything is
// done to them: the walk then holds one open directory at a time. None when
// it cannot be opened.
std::optional<std::vector<std::string>> entries_of(const std::string& directory) {
    directory_stream stream(directory);
    if (!stream.is_open()) return std::nullopt;
    std::vector<std::string> names;
    while (const char* name = stream.next()) {
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
    }
    return names;
}

// Removes path and what lies below it, children first, never following
// symbolic links; the first failure ends it: its error number, else 0.
int remove_below_and_itself(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return errno;
    if (S_ISDIR(status.st_mode)) {
        // One that cannot be read is removed if it is empty, else it fails.
        if (const auto names = entries_of(path)) {
            for (const std::string& name : *names) {
                if (const int error = remove_below_and_itself(path + "/" + name); error != 0) {
                    return error;
                }
            }
        }
    }
    return std::remove(path.c_str()) == 0 ? 0 : errno;
}

void note_files(const std::string& directory, std::size_t prefix, std::vector<std::string>& files) {
    const auto names = entries_of(directory);
    if (!names) return;
    for (const std::string& name : *names) {
        const std::string path = directory + "/" + name;
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) continue;
        if (S_ISDIR(status.st_mode)) {
            note_files(path, prefix, files);
        } else {
            files.push_back(path.substr(prefix));
        }
    }
}

}  // namespace

void make_directories(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash != std::string::npos) make_directories(path.substr(0, slash));
    // An existing directory, an empty path or any other failure passes silently:
    // a real failure shows when a file in the directory cannot be opened.
    mkdir(path.c_str(), 0777);
}

bool entry_exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

bool is_directory(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int remove_tree(const std::string& path) {
    if (is_directory_reference(path)) {
        errno = EINVAL;
        return -1;
    }
    if (!is_directory(path)) return std::remove(path.c_str());
    const int error = remove_below_and_itself(path);
    if (error == 0) return 0;
    errno = error;
    return -1;
}

std::vector<std::string> files_below(const std::string& directory) {
    std::vector<std::string> files;
    note_files(directory, directory.size() + 1, files);
    return files;
}

}  // namespace ombu
