/*
 * Checks status_flags, set_close_on_exec and set_nonblocking against fcntl, on open descriptors
 * and on closed ones.
 */
#include "base/descriptor_flags.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "support/scratch.hpp"

namespace ombu {
namespace {

using ombu_unit::put_file;
using ombu_unit::scratch_directory;

TEST(DescriptorFlags, CloseOnExecAndAccessMode) {
    scratch_directory scratch;
    put_file("f");
    for (const int mode : {O_RDONLY, O_WRONLY, O_RDWR}) {
        const int fd = open("f", mode);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(status_flags(fd));
        EXPECT_EQ(*status_flags(fd) & O_ACCMODE, mode);
        // open was given no O_CLOEXEC, so the flag starts clear and the set that follows is seen
        // to change it.
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_TRUE(set_close_on_exec(fd));
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        close(fd);
        // Once the descriptor is closed, it has no flags and each setter reports failure.
        EXPECT_FALSE(status_flags(fd));
        EXPECT_FALSE(set_close_on_exec(fd));
        EXPECT_FALSE(set_nonblocking(fd, true));
    }
}

// The flag belongs to the open file description: another descriptor of it
// reads without waiting too, and waits again once it is cleared.
TEST(DescriptorFlags, NonblockingIsSharedByTheDescription) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int other = dup(fds[0]);
    ASSERT_TRUE(set_nonblocking(fds[0], true));
    char byte;
    // The pipe is empty, so a read through the duplicate fails with EAGAIN instead of waiting;
    // this happens only because the flag set on fds[0] reaches it.
    EXPECT_EQ(read(other, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_NE(*status_flags(other) & O_NONBLOCK, 0);
    ASSERT_TRUE(set_nonblocking(other, false));
    EXPECT_EQ(*status_flags(fds[0]) & O_NONBLOCK, 0);
    EXPECT_EQ(*status_flags(fds[0]) & O_ACCMODE, O_RDONLY);
    for (const int fd : {fds[0], fds[1], other}) close(fd);
}

}  // namespace
}  // namespace ombu
