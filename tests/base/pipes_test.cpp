/*
 * Tests open_pipe, which gives both ends as owned descriptors together with an error number, and
 * the queries of a pipe's unread bytes and capacity, which give an empty optional for anything
 * that is not a pipe.
 */
#include "base/pipes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/scratch.hpp"

namespace ombu {
namespace {

TEST(Pipes, OpenPipeCarriesBytesWithTheFlagsAskedFor) {
    // Both ends must carry close-on-exec exactly when O_CLOEXEC was asked for.
    for (const int flags : {0, O_CLOEXEC}) {
        pipe_ends ends = open_pipe(flags);
        ASSERT_EQ(ends.error, 0);
        ASSERT_TRUE(ends.read_end.held() && ends.write_end.held());
        for (const int fd : {ends.read_end.get(), ends.write_end.get()}) {
            EXPECT_EQ((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0, flags == O_CLOEXEC);
        }
        EXPECT_EQ(bytes_in_pipe(ends.read_end.get()), 0);
        ASSERT_EQ(write(ends.write_end.get(), "xy", 2), 2);
        EXPECT_EQ(bytes_in_pipe(ends.read_end.get()), 2);
        // Closing the only write end lets the second read see end of file.
        ends.write_end.reset();
        char text[4] = {};
        EXPECT_EQ(read(ends.read_end.get(), text, sizeof text), 2);
        EXPECT_STREQ(text, "xy");
        EXPECT_EQ(read(ends.read_end.get(), text, sizeof text), 0);  // no writer left
    }
    // -1 is no valid flag set, so the pipe is refused with EINVAL and neither end is held.
    const pipe_ends refused = open_pipe(-1);
    EXPECT_EQ(refused.error, EINVAL);
    EXPECT_FALSE(refused.read_end.held() || refused.write_end.held());
}

TEST(Pipes, CapacityGrowsWhenAskedAndOnlyPipesHaveOne) {
    pipe_ends ends = open_pipe(O_CLOEXEC);
    const std::optional<int> capacity = pipe_capacity(ends.write_end.get());
    ASSERT_TRUE(capacity);
    EXPECT_GT(*capacity, 0);
    // Twice the default stays within an ordinary user's limit.
    ASSERT_TRUE(set_pipe_capacity(ends.write_end.get(), 2 * *capacity));
    // The capacity set through the write end is read back through the read end, since both ends
    // share one buffer.
    EXPECT_EQ(pipe_capacity(ends.read_end.get()), 2 * *capacity);

    ombu_unit::scratch_directory scratch;
    ombu_unit::put_file("file");
    const int fd = open("file", O_RDONLY | O_CLOEXEC);
    // A regular file has no pipe capacity.
    EXPECT_FALSE(pipe_capacity(fd));
    EXPECT_FALSE(bytes_in_pipe(-1));
    EXPECT_FALSE(set_pipe_capacity(fd, 65536));
    close(fd);
}

}  // namespace
}  // namespace ombu
