#include "scheduler/build_targets.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "fingerprint/fingerprint.hpp"
#include "jobserver/job_slot.hpp"
#include "support/reporters.hpp"
#include "support/scratch.hpp"
#include "support/sessions.hpp"

namespace ombu {
namespace {

using ombu_unit::captured_log;
using ombu_unit::put_file;
using ombu_unit::scratch_directory;

bool exists(const char* path) { return access(path, F_OK) == 0; }

// When waiting for its scripts fails (here: the children are reaped by the
// system, as when a child signal is ignored, and the wait finds none), no
// child is left to end the jobs still running: each ends as a failure at
// once, its lock and slot given back, instead of being waited for for ever.
TEST(BuildTargets, AWaitThatFailsEndsTheRunningJobs) {
    test_session s;
    scratch_directory scratch;
    mkdir(".ombu", 0777);
    put_file("t.do",
             "#!/bin/sh\n: > started\nwhile [ ! -e go ]; do sleep 0.01; done\necho built > $3\n",
             0755);
    std::thread reaper([] {
        while (!exists("started")) usleep(10000);
        signal(SIGCHLD, SIG_IGN);
        put_file("go", "");
    });
    bool built = true;
    std::string log;
    {
        captured_log captured;
        built = build_targets(true, s.session, {"t"});
        log = captured.str();
    }
    reaper.join();
    signal(SIGCHLD, SIG_DFL);

    EXPECT_FALSE(built);
    EXPECT_EQ(log, "ombu: ERROR: No child processes\nombu: ERROR: t: Not done.\n");
    EXPECT_FALSE(exists("t.doing"));
    EXPECT_FALSE(exists("t"));
    EXPECT_TRUE(s.session.jobs.implicit_free);
    const int lock = open(".ombu/t.prereqs.lock", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    close(lock);
}

}  // namespace
}  // namespace ombu
