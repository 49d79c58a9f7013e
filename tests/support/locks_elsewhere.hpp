// Unit-test helpers for the lock tests: other processes that hold a lock or
// wait under a note, as other builds do, until they are killed.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "base/file_identity.hpp"
#include "base/process.hpp"
#include "locking/held_locks.hpp"
#include "support/scratch.hpp"

namespace ombu_unit {

inline ombu::file_identity identity_of_path(const std::string& path) {
    const int fd = ombu::open_lock_file(AT_FDCWD, path.c_str());
    ombu::file_identity id;
    EXPECT_TRUE(ombu::identity_of(fd, id)) << path;
    close(fd);
    return id;
}

// A child process that does what `set_up` does (true when it succeeded), then
// waits to be killed, holding whatever it opened.
inline pid_t run_elsewhere(const std::function<bool()>& set_up) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        (void)!write(ready[1], set_up() ? "y" : "n", 1);
        pause();
        _exit(0);
    }
    char answer = 0;
    EXPECT_EQ(read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    close(ready[0]);
    close(ready[1]);
    return pid;
}

// A child process that holds an exclusive lock on path until it is killed.
inline pid_t hold_lock_elsewhere(const std::string& path) {
    return run_elsewhere(
        [&path] { return ombu::open_locked_exclusive(AT_FDCWD, path.c_str()) >= 0; });
}

// A child process that kills the holder after a moment, releasing its lock.
inline pid_t release_later(pid_t holder) {
    const pid_t pid = fork();
    if (pid == 0) {
        usleep(100000);
        kill(holder, SIGKILL);
        _exit(0);
    }
    return pid;
}

inline void end(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A child process that waits, as a build does, under a note naming wanted in
// directory: it holds the note locked until it is killed.
inline pid_t note_elsewhere(const std::string& directory, const std::string& wanted) {
    return run_elsewhere([&] {
        mkdir(directory.c_str(), 0777);
        const std::string note = directory + "/" + std::to_string(getpid());
        const int fd = open(note.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
        return fd >= 0 && ombu::lock_whole_file(fd, true) &&
               write(fd, wanted.data(), wanted.size()) == static_cast<ssize_t>(wanted.size());
    });
}

// A scratch directory with an empty .ombu/ to work in, and the locks held
// upstream of the test, none to begin with.
class lock_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(mkdir(".ombu", 0777), 0); }
    void TearDown() override { unsetenv(ombu::held_locks_variable); }
    scratch_directory scratch_;
    ombu::held_lock_set held_;
};

}  // namespace ombu_unit
