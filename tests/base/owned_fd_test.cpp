#include "base/owned_fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace ombu {
namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Whoever holds the descriptor last closes it, once; a released one is left open.
TEST(OwnedFd, ClosedByItsLastHolderUnlessReleased) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        owned_fd first(fds[0]);
        owned_fd second(std::move(first));
        EXPECT_FALSE(first.held());
        EXPECT_EQ(second.get(), fds[0]);
        first = std::move(second);
        EXPECT_TRUE(is_open(fds[0]));
    }
    EXPECT_FALSE(is_open(fds[0]));

    owned_fd kept(fds[1]);
    EXPECT_EQ(kept.release(), fds[1]);
    EXPECT_FALSE(kept.held());
    kept.reset();
    EXPECT_TRUE(is_open(fds[1]));
    close(fds[1]);
}

}  // namespace
}  // namespace ombu
