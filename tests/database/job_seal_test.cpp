/*
 * Checks how a pending records file's mode and whether it is still linked tell if its job has
 * ended, and the calls that change that. Each case makes "pending" in a fresh scratch directory,
 * may unlink it, then asks the job_seal functions about the descriptor alone. Going by the table,
 * a clear owner write bit or an unlinked file means ended, and left unsealed means unlinked while
 * the owner may still write. open_to_records undoes a seal; seal_pending_file clears the write
 * bits and can set the modification time.
 */
#include "database/job_seal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/scratch.hpp"

namespace ombu {
namespace {

using ombu_unit::file_text;
using ombu_unit::scratch_directory;

// Gives the permission and special bits, or 0 when stat fails, so a missing file never matches a
// real mode in the expectations.
mode_t mode_of(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 ? status.st_mode & 07777 : 0;
}

// Makes "pending" in the current directory, which each test first turns into a scratch directory.
int open_pending(mode_t mode = 0644) {
    const int fd = open("pending", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    // open applies the umask to mode, so the bits are set again to make cases such as 0666 exact.
    fchmod(fd, mode);  // whatever the umask
    return fd;
}

struct ended_case {
    const char* what;
    mode_t mode;
    bool unlinked;
    bool ended;
    bool left_unsealed;  // unlinked by another launch before its build sealed it
};

TEST(JobSeal, TheFileTellsWhetherItsJobHasEnded) {
    const ended_case cases[] = {
        {"a new pending file", 0644, false, false, false},
        {"only the owner may write", 0600, false, false, false},
        {"sealed", 0444, false, true, false},
        {"others may write, not the owner", 0466, false, true, false},
        {"unlinked unsealed (replaced by a later launch)", 0644, true, true, true},
        {"sealed, then unlinked (abandoned, or replaced after its end)", 0444, true, true, false},
    };
    // A fresh scratch directory per case keeps one case's unlinked or sealed file from reaching
    // the next.
    for (const auto& c : cases) {
        scratch_directory scratch;
        const int fd = open_pending(c.mode);
        ASSERT_GE(fd, 0);
        // The descriptor stays open after unlink, so the functions see an unlinked file through
        // it.
        if (c.unlinked) unlink("pending");
        EXPECT_EQ(parent_job_ended(fd), c.ended) << c.what;
        EXPECT_EQ(parent_job_left_unsealed(fd), c.left_unsealed) << c.what;
        close(fd);
    }
    // No descriptor, or one not open: nothing shows an ended job.
    EXPECT_FALSE(parent_job_ended(-1));
    EXPECT_FALSE(parent_job_left_unsealed(-1));
    // The pipe's two descriptors are closed at once, giving a number that no longer names an open
    // file.
    int closed[2];
    ASSERT_EQ(pipe(closed), 0);
    close(closed[0]);
    close(closed[1]);
    EXPECT_FALSE(parent_job_ended(closed[0]));
}

TEST(JobSeal, ANewPendingFileTakesRecordsWhateverTheUmask) {
    scratch_directory scratch;
    const int fd = open_pending(0444);
    ASSERT_GE(fd, 0);
    // Mode 0444 reads as ended before open_to_records runs, so the later false result shows that
    // call reopened it.
    ASSERT_TRUE(parent_job_ended(fd));
    EXPECT_TRUE(open_to_records(fd));
    EXPECT_EQ(mode_of("pending"), 0644u);
    EXPECT_FALSE(parent_job_ended(fd));
    close(fd);
}

// The seal clears every write bit and keeps the records; given the launch's
// moment, it puts that time back.
TEST(JobSeal, SealingKeepsTheRecordsAndTheLaunchTime) {
    scratch_directory scratch;
    const int fd = open_pending(0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "records\n", 8), 8);
    // Nonzero nanoseconds show that the seal restores the time at full precision, not just whole
    // seconds.
    const struct timespec launched_at = {1000000000, 123456789};

    EXPECT_EQ(seal_pending_file(fd, &launched_at), 0);
    EXPECT_EQ(mode_of("pending"), 0444u);
    EXPECT_TRUE(parent_job_ended(fd));
    EXPECT_EQ(file_text("pending"), "records\n");
    struct stat status;
    ASSERT_EQ(stat("pending", &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, launched_at.tv_sec);
    EXPECT_EQ(status.st_mtim.tv_nsec, launched_at.tv_nsec);

    // Without a moment the time is left as it is.
    ASSERT_EQ(fchmod(fd, 0644), 0);
    // UTIME_OMIT leaves the access time alone; only the modification time moves to 2000000000.
    const struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(futimens(fd, later), 0);
    EXPECT_EQ(seal_pending_file(fd), 0);
    ASSERT_EQ(stat("pending", &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 2000000000);
    close(fd);
}

TEST(JobSeal, ADescriptorNotOpenForWritingCannotSeal) {
    scratch_directory scratch;
    ombu_unit::put_file("pending", "", 0644);
    const int fd = open("pending", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The failure comes back as the errno value, and the 0644 check shows the mode was left
    // untouched.
    EXPECT_EQ(seal_pending_file(fd), EBADF);
    EXPECT_EQ(mode_of("pending"), 0644u);
    close(fd);
}

}  // namespace
}  // namespace ombu
