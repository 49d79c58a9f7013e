#include "base/descriptor_buffer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>

namespace ombu {
namespace {

// A write that fails is remembered with its error; what follows is dropped.
TEST(DescriptorBuffer, RemembersTheFirstFailedWrite) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    descriptor_buffer buffer(full, 1);
    std::ostream out(&buffer);
    out << "line\n";
    EXPECT_EQ(buffer.error(), ENOSPC);
    EXPECT_FALSE(out.good());
    close(full);
}

// Text is written whole lines at a time, in pieces of at least flush_at bytes.
TEST(DescriptorBuffer, WritesWholeLinesOnceEnoughIsCollected) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    descriptor_buffer buffer(fds[1], 8);
    std::ostream out(&buffer);
    auto available = [&] {
        char text[64];
        const int flags = fcntl(fds[0], F_GETFL);
        fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);
        const ssize_t n = read(fds[0], text, sizeof text);
        fcntl(fds[0], F_SETFL, flags);
        return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    };
    out << "ab\n";
    EXPECT_EQ(available(), "");
    out << "cdefgh";
    EXPECT_EQ(available(), "");  // past 8 bytes, but within a line
    out << "i\nj";
    EXPECT_EQ(available(), "ab\ncdefghi\n");
    out.flush();
    EXPECT_EQ(available(), "j");
    EXPECT_EQ(buffer.error(), 0);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace ombu
