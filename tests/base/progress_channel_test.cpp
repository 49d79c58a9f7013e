#include "base/progress_channel.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ombu {
namespace {

// In one process: the outermost build's channel, joined as a member would
// join it from the environment. Messages arrive whole and in order; a queue
// that nobody reads drops messages rather than blocking the sender; a
// variable that names no socket is not joined; and once the receiving end is
// gone, sending does nothing.
TEST(ProgressChannel, MessagesArriveWholeAndSendingNeverBlocks) {
    setenv(progress_channel_variable, "1:2:3", 1);
    progress_channel member;
    join_progress_channel(member, std::getenv(progress_channel_variable));
    EXPECT_EQ(member.send_fd, -1);

    progress_channel outermost;
    ASSERT_TRUE(open_progress_channel(outermost, std::getenv(progress_channel_variable)));
    ASSERT_NE(std::getenv(progress_channel_variable), nullptr);
    join_progress_channel(member, std::getenv(progress_channel_variable));
    ASSERT_GE(member.send_fd, 0);
    send_progress(member, "k 30");
    send_progress(member, "s 12 0 1:2 t with spaces");
    std::vector<std::string> got;
    receive_progress(outermost, [&](std::string_view message) { got.emplace_back(message); });
    EXPECT_EQ(got, (std::vector<std::string>{"k 30", "s 12 0 1:2 t with spaces"}));

    // Far more than any queue holds: the sends return, the surplus is lost.
    for (int i = 0; i < 100000; ++i) send_progress(member, "e 12 c");
    std::size_t count = 0;
    receive_progress(outermost, [&](std::string_view) { ++count; });
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 100000u);

    // The outermost build gone: sends fail without a word and without SIGPIPE.
    ASSERT_EQ(close(outermost.receive_fd), 0);
    for (int i = 0; i < 10; ++i) send_progress(member, "e 12 c");

    drop_progress_channel(std::getenv(progress_channel_variable));
    EXPECT_EQ(std::getenv(progress_channel_variable), nullptr);
}

}  // namespace
}  // namespace ombu
