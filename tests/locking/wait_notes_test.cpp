/*
 * Tests wait notes: files that a process leaves in a "<lock>.waits" directory beside each upstream
 * lock it holds, each naming the lock it wants, so that other processes can see what it waits for.
 * A wait_notes object writes its notes when it is built and removes them, with their directories,
 * when it is destroyed. waited_for_under reads one such directory and returns the wanted paths,
 * passing over the reader's own note. The first test reads from a forked child to see what another
 * process finds; the second builds each kind of file by hand to check which ones count and which
 * ones are removed.
 */
#include "locking/wait_notes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "locking/held_locks.hpp"
#include "support/locks_elsewhere.hpp"

namespace ombu {
namespace {

using ombu_unit::end;
using ombu_unit::identity_of_path;
using ombu_unit::note_elsewhere;
using ombu_unit::put_file;
using ombu_unit::run_elsewhere;

// Takes held_ and scratch_ from ombu_unit::lock_test; the tests below use them as the held
// upstream locks and the scratch directory.
class WaitNotes : public ombu_unit::lock_test {};

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// What another process finds under lock_path: a process passes over its own
// notes. The paths come back NUL-separated, as they may hold any other byte.
std::vector<std::string> waited_for_elsewhere(const std::string& lock_path) {
    // The child has a pid of its own, so the notes this process wrote count for it as they would
    // for any other reader.
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        std::string text;
        // A NUL ends each path, so a path holding a newline, as the first test's wanted lock does,
        // comes back whole.
        for (const auto& path : waited_for_under(lock_path)) text += path + '\0';
        const bool written =
            write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // _exit leaves at once, without flushing stdio or running exit handlers that belong to the
        // parent test process.
        _exit(written ? 0 : 1);
    }
    // The parent must close its own write end, or the read loop below would never see end of file.
    close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    close(out[0]);
    int status = -1;
    waitpid(pid, &status, 0);
    // The status is 0 only if the child wrote every byte and exited normally.
    EXPECT_EQ(status, 0);
    std::vector<std::string> paths;
    // Each piece up to a NUL is one path, so "a\0b\0" gives {"a", "b"}; a tail after the last NUL
    // would be dropped, but the child ends every path with one.
    for (std::size_t start = 0, stop; (stop = text.find('\0', start)) != std::string::npos;
         start = stop + 1) {
        paths.push_back(text.substr(start, stop - start));
    }
    return paths;
}

TEST_F(WaitNotes, ANoteStandsBesideEveryUpstreamLockWhileItLives) {
    const std::string u = ".ombu/u.prereqs.lock";
    // The space here, and the newline in the wanted path below, check that names with any bytes go
    // through the notes unchanged.
    const std::string v = ".ombu/v w.prereqs.lock";
    push_judged_lock(held_, identity_of_path(u), u);
    push_judged_lock(held_, identity_of_path(v), v);
    const std::string wanted = scratch_.path() + "/.ombu/t\nx.prereqs.lock";
    const std::vector<std::string> just_wanted{wanted};
    {
        const wait_notes notes(upstream_locks(held_), wanted);
        for (const auto& lock : {u, v}) {
            SCOPED_TRACE(lock);
            const std::string absolute = scratch_.path() + "/" + lock;
            EXPECT_EQ(waited_for_elsewhere(absolute), just_wanted);
            EXPECT_TRUE(waited_for_under(absolute).empty()) << "its own note counted";
            // No ".new" draft remains once the object exists: each note is already complete.
            EXPECT_FALSE(exists(lock + ".waits/" + std::to_string(getpid()) + ".new"));
        }
    }
    // Gone with the object, and their directories with them.
    EXPECT_FALSE(exists(u + ".waits"));
    EXPECT_FALSE(exists(v + ".waits"));
}

TEST_F(WaitNotes, OnlyTheNotesOfProcessesThatStillWaitCount) {
    enum class note_kind { waiting, writer_killed, id_taken_again, draft, other_name };
    struct note_case {
        const char* what;
        note_kind kind;
        bool counted;
        bool kept;  // the note is still there after the reading
    };
    // A killed writer's note and a note under a live pid that holds no lock on it are neither
    // counted nor kept, which shows that liveness alone does not make a note count. Drafts and
    // other names are left alone.
    const note_case cases[] = {
        {"a waiting writer's note", note_kind::waiting, true, true},
        {"a note whose writer was killed", note_kind::writer_killed, false, false},
        {"an unlocked note named by a live process", note_kind::id_taken_again, false, false},
        {"a draft still being written", note_kind::draft, false, true},
        {"a file not named by a process id", note_kind::other_name, false, true},
    };
    const std::string lock = scratch_.path() + "/.ombu/t.prereqs.lock";
    const std::string directory = lock + ".waits";
    const std::string wanted = scratch_.path() + "/.ombu/u.prereqs.lock";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the directory before each case keeps notes from one case out of the next.
        std::filesystem::remove_all(directory);
        pid_t alive = 0;
        std::string note;
        switch (c.kind) {
            case note_kind::waiting:
                alive = note_elsewhere(directory, wanted);
                note = directory + "/" + std::to_string(alive);
                break;
            case note_kind::writer_killed: {
                const pid_t writer = note_elsewhere(directory, wanted);
                end(writer);
                note = directory + "/" + std::to_string(writer);
                break;
            }
            case note_kind::id_taken_again:
                // run_elsewhere gives a live process that wrote no note, so a note put under its
                // pid is one that process never locked.
                alive = run_elsewhere([] { return true; });
                note = directory + "/" + std::to_string(alive);
                put_file(note, wanted);
                break;
            case note_kind::draft:
                alive = run_elsewhere([] { return true; });
                note = directory + "/" + std::to_string(alive) + ".new";
                put_file(note, wanted);
                break;
            case note_kind::other_name:
                note = directory + "/notes";
                put_file(note, wanted);
                break;
        }
        const auto found = waited_for_under(lock);
        EXPECT_EQ(found, c.counted ? std::vector<std::string>{wanted} : std::vector<std::string>{});
        EXPECT_EQ(exists(note), c.kept);
        // The helper is ended only after the reading, so its pid stays alive while the notes are
        // judged.
        if (alive != 0) end(alive);
    }
}

}  // namespace
}  // namespace ombu
