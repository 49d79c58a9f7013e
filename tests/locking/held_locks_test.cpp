#include "locking/held_locks.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/process.hpp"
#include "support/locks_elsewhere.hpp"

namespace ombu {
namespace {

using ombu_unit::identity_of_path;

class HeldLocks : public ombu_unit::lock_test {};

TEST_F(HeldLocks, TheEntryHandsEveryHeldLockToTheNextBuild) {
    // Paths with white space and "%" survive the one-line entry.
    const std::string judged = ".ombu/a b%20.prereqs.lock";
    const std::string job = ".ombu/job\tx.prereqs.lock";
    const file_identity judged_id = identity_of_path(judged);
    const file_identity job_id = identity_of_path(job);
    const file_identity other_id = identity_of_path(".ombu/other.prereqs.lock");

    push_judged_lock(held_, judged_id, judged);
    const std::string entry = held_locks_entry(held_, job_id, job);
    EXPECT_EQ(entry.find('\t'), std::string::npos) << entry;
    EXPECT_EQ(entry.find(" b"), std::string::npos) << entry;
    held_ = {};
    EXPECT_FALSE(held_upstream(held_, judged_id));

    ASSERT_EQ(entry.rfind("OMBULOCKS=", 0), 0u);
    setenv(held_locks_variable, entry.c_str() + 10, 1);
    load_ancestor_locks(held_, std::getenv(held_locks_variable));
    // The ancestors hold them: the judging shared, the job exclusive.
    const int judged_fd = open_locked_shared(AT_FDCWD, judged.c_str());
    const int job_fd = open_locked_exclusive(AT_FDCWD, job.c_str());
    EXPECT_TRUE(held_upstream(held_, judged_id));
    EXPECT_TRUE(held_upstream(held_, job_id));
    EXPECT_FALSE(held_upstream(held_, other_id));
    // The next generation's entry carries the same paths on.
    EXPECT_EQ(held_locks_entry(held_, other_id, ".ombu/other.prereqs.lock").find(entry.substr(10)),
              10u);
    // Once the ancestors have let go (a process left running by a script
    // outlives the build), their locks count for nothing.
    close(job_fd);
    EXPECT_FALSE(held_upstream(held_, job_id));
    EXPECT_TRUE(held_upstream(held_, judged_id));
    close(judged_fd);
    EXPECT_FALSE(held_upstream(held_, judged_id));
}

TEST_F(HeldLocks, MalformedEntriesAreSkipped) {
    const std::string path = scratch_.path() + "/.ombu/ok.prereqs.lock";
    const file_identity id = identity_of_path(path);
    const int held = open_locked_exclusive(AT_FDCWD, path.c_str());
    const std::string good =
        std::to_string(id.device) + ":" + std::to_string(id.inode) + ":" + path;
    setenv(held_locks_variable, (" x:1:/p 5:6 " + good + " :: 9:").c_str(), 1);
    load_ancestor_locks(held_, std::getenv(held_locks_variable));
    EXPECT_TRUE(held_upstream(held_, id));
    EXPECT_FALSE(held_upstream(held_, {5, 6}));
    close(held);
}

}  // namespace
}  // namespace ombu
