#include "runner/job.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "jobserver/job_slot.hpp"
#include "support/reporters.hpp"
#include "support/scratch.hpp"

namespace ombu {
namespace {

bool lock_free(int other) {
    if (flock(other, LOCK_SH | LOCK_NB) != 0) return false;
    flock(other, LOCK_UN);
    return true;
}

// A job's running script holds the target's lock and the slot it runs in
// for as long as the job is moved about in its loop's list, and gives both
// back when the job ends (its running part goes), not before.
TEST(Job, ItsRunningScriptHoldsItsLockAndSlotUntilItEnds) {
    ombu_unit::scratch_directory scratch;
    ombu_unit::put_file(".ombu/t.prereqs.lock");
    const int other = open(".ombu/t.prereqs.lock", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    build_watch watch;
    job_server server(ombu_report, watch);

    std::vector<Job> jobs;
    jobs.emplace_back("u");
    {
        Job job("t");
        EXPECT_EQ(job.prerequisites_name, ".ombu/t.prereqs");
        EXPECT_EQ(job.output_name, "t.doing");
        target_lock lock;
        ASSERT_EQ(take_target_lock(
                      ombu_report, {},
                      {.target = job.target, .lock_name = job.lock_name, .exclusive = true}, lock)
                      .status,
                  lock_status::locked);
        job.running =
            running_script{.pid = 1, .slot = take_job_slot(server), .lock = std::move(lock)};
        jobs.push_back(std::move(job));
    }
    std::rotate(jobs.begin(), jobs.begin() + 1, jobs.end());
    jobs.emplace_back("v");  // the list grows: jobs move again
    ASSERT_EQ(jobs[0].target, "t");
    EXPECT_FALSE(lock_free(other));
    EXPECT_FALSE(server.implicit_free);

    jobs[0].running.reset();
    EXPECT_TRUE(lock_free(other));
    EXPECT_TRUE(server.implicit_free);
    close(other);
}

}  // namespace
}  // namespace ombu
