/*
 * Lists a directory in one readdir pass, sorting names by d_type and telling missing from
 * unreadable.
 */
#include "base/directory_listing.hpp"

#include <dirent.h>

#include <cerrno>

namespace ombu {

directory_listing list_directory(const std::string& path) {
    directory_listing listing;
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) {
        // Checked right after opendir, before another call can change errno.
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        listing.found =
            missing ? directory_listing::outcome::missing : directory_listing::outcome::unreadable;
        return listing;
    }
    // readdir returns null both at the end and on failure; only a cleared errno tells them apart.
    errno = 0;
    while (const dirent* entry = readdir(directory)) {
        const bool plain = entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN;
        (plain ? listing.plain : listing.uncertain).insert(entry->d_name);
    }
    listing.found =
        errno == 0 ? directory_listing::outcome::listed : directory_listing::outcome::unreadable;
    closedir(directory);
    return listing;
}

}  // namespace ombu
