#include "locking/held_locks.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "base/file_io.hpp"
#include "base/paths.hpp"
#include "base/process.hpp"

namespace ombu {

namespace {

bool contains(const std::vector<held_lock>& locks, const file_identity& id) {
    return std::any_of(locks.begin(), locks.end(),
                       [&id](const held_lock& lock) { return lock.id == id; });
}

// " device:inode:path", with "%", white space and control characters of the
// path written as "%XX", so that the entry stays one line of words.
void write_lock(std::ostream& out, const held_lock& lock) {
    static const char digits[] = "0123456789ABCDEF";
    out << ' ' << static_cast<unsigned long long>(lock.id.device) << ':'
        << static_cast<unsigned long long>(lock.id.inode) << ':';
    for (const char c : lock.path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == '%' || byte == 0x7f) {
            out << '%' << digits[byte >> 4] << digits[byte & 15];
        } else {
            out << c;
        }
    }
}

std::string unescape(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            plain += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// True when the lock file at lock.path is still the one named and some process
// holds a lock on it. A lock that cannot be tested counts as held.
bool locked_by_anyone(const held_lock& lock) {
    // Its closing lets go of the lock taken by the test, if any.
    const opened_file file = open_file(lock.path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (!file.fd.held()) return file.error != ENOENT;
    return identity_of(file.fd.get()) == lock.id &&
           try_lock_whole_file(file.fd.get(), true).outcome != lock_try::taken;
}

}  // namespace

void load_ancestor_locks(held_lock_set& held, const char* text) {
    std::vector<held_lock>& ancestor_locks = held.ancestors;
    ancestor_locks.clear();
    if (text == nullptr) return;
    // Words "device:inode:path"; anything malformed is skipped.
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        std::istringstream fields(word);
        unsigned long long device = 0, inode = 0;
        char colon1 = 0, colon2 = 0;
        std::string path;
        if (fields >> device >> colon1 >> inode >> colon2 && colon1 == ':' && colon2 == ':' &&
            std::getline(fields, path) && !path.empty()) {
            ancestor_locks.push_back(
                {{static_cast<dev_t>(device), static_cast<ino_t>(inode)}, unescape(path)});
        }
    }
}

bool held_upstream(const held_lock_set& held, const file_identity& id) {
    if (contains(held.judged, id)) return true;
    // An ancestor's lock counts only while somebody still holds it: a process
    // that a script left running in the background may outlive the build.
    for (const auto& lock : held.ancestors) {
        if (lock.id == id) return locked_by_anyone(lock);
    }
    return false;
}

const held_lock* job_lock(const held_lock_set& held) {
    return held.ancestors.empty() ? nullptr : &held.ancestors.back();
}

std::vector<held_lock> upstream_locks(const held_lock_set& held) {
    std::vector<held_lock> locks = held.ancestors;
    locks.insert(locks.end(), held.judged.begin(), held.judged.end());
    return locks;
}

void push_judged_lock(held_lock_set& held, const file_identity& id, const std::string& lock_name) {
    held.judged.push_back({id, absolute_path(lock_name)});
}

void pop_judged_lock(held_lock_set& held) {
    if (!held.judged.empty()) held.judged.pop_back();
}

std::string held_locks_entry(const held_lock_set& held, const file_identity& job_lock,
                             const std::string& job_lock_name) {
    std::ostringstream entry;
    entry << held_locks_variable << '=';
    for (const auto& lock : held.ancestors) write_lock(entry, lock);
    for (const auto& lock : held.judged) write_lock(entry, lock);
    write_lock(entry, {job_lock, absolute_path(job_lock_name)});
    return entry.str();
}

}  // namespace ombu
