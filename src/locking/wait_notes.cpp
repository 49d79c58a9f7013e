#include "locking/wait_notes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/directory_stream.hpp"
#include "base/directory_tree.hpp"
#include "base/file_identity.hpp"
#include "base/file_io.hpp"
#include "base/file_system.hpp"
#include "base/process.hpp"
#include "locking/held_locks.hpp"

namespace ombu {

namespace {

std::string notes_directory(const std::string& lock_path) { return lock_path + ".waits"; }

bool is_process_id(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') return false;
    }
    return true;
}

constexpr const char* draft_suffix = ".new";

// Creates the draft, and the directory when it is missing; another writer
// that has ended may remove the directory between the two, hence the retries.
owned_fd open_draft(const std::string& directory, const std::string& draft) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        make_directories(directory);
        opened_file opened =
            open_file(draft, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        if (opened.error != ENOENT) return std::move(opened.fd);
    }
    return {};
}

// Removes the file open on fd unless another file has taken its name meanwhile.
void remove_if_same(int fd, const std::string& file) {
    const std::optional<file_identity> opened = identity_of(fd);
    if (opened && opened == identity_of_name(file.c_str())) unlink_file(file);
}

}  // namespace

wait_notes::wait_notes(const std::vector<held_lock>& upstream, const std::string& wanted) {
    // A note is written and locked under a name that readers pass over, then
    // renamed into place, so that no reader ever finds it unlocked.
    const std::string pid = std::to_string(getpid());
    for (const auto& lock : upstream) {
        const std::string directory = notes_directory(lock.path);
        const std::string file = directory + '/' + pid;
        const std::string draft = file + draft_suffix;
        owned_fd fd = open_draft(directory, draft);
        if (!fd.held()) continue;
        if (lock_whole_file(fd.get(), true) && write_all(fd.get(), wanted) &&
            rename_entry(draft, file) == 0) {
            notes_.push_back({directory, file, std::move(fd)});
        } else {
            unlink_file(draft);
        }
    }
}

wait_notes::~wait_notes() {
    for (auto& note : notes_) {
        unlink_file(note.file);
        note.fd.reset();
        remove_empty_directory(note.directory);  // when empty
    }
}

std::vector<std::string> waited_for_under(const std::string& lock_path) {
    std::vector<std::string> wanted;
    const std::string directory = notes_directory(lock_path);
    directory_stream notes(directory);
    const std::string own = std::to_string(getpid());
    while (const char* name = notes.next()) {
        // Drafts are passed over: their writers are still making them.
        if (!is_process_id(name) || own == name) continue;
        const std::string file = directory + '/' + name;
        const opened_file note = open_file(file, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (!note.fd.held()) continue;
        if (try_lock_whole_file(note.fd.get(), false).outcome == lock_try::taken) {
            // Nobody holds it: its writer has gone.
            remove_if_same(note.fd.get(), file);
        } else {
            // Its writer holds it (or locks cannot tell): the wait goes on.
            // A path may hold any byte but NUL.
            const std::string path = read_to_end(note.fd.get());
            if (!path.empty()) wanted.push_back(path);
        }
    }
    return wanted;
}

}  // namespace ombu
