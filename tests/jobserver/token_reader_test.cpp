/*
 * Tests the readers of a single token byte. On an empty pipe they return false rather than wait,
 * they consume the byte when one is there, and they leave the shared end's blocking flag and the
 * SIGALRM handler as they found them.
 */
#include "jobserver/token_reader.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "jobserver/job_server_fixture.hpp"

namespace ombu {
namespace {

using ombu_unit::bytes_in;
using ombu_unit::is_nonblocking;

class TokenReader : public ombu_unit::job_server_fixture {};

TEST_F(TokenReader, TakingFromAnEmptyPipeNeverWaitsNorChangesTheSharedEnd) {
    int fds[2];
    make_pipe(fds);
    EXPECT_FALSE(take_token(server_.reader, fds[0]));
    EXPECT_FALSE(is_nonblocking(fds[0]));
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(take_token(server_.reader, fds[0]));
    EXPECT_EQ(bytes_in(fds[0]), 0);
    EXPECT_FALSE(take_token(server_.reader, fds[0]));
}

// server_.reader is reused across both pipes, so a take on the closed first pipe must not stop the
// new pipe under the same number from yielding its byte.
TEST_F(TokenReader, TakingFollowsANewPipeUnderAReusedNumber) {
    int first[2];
    ASSERT_EQ(pipe(first), 0);
    EXPECT_FALSE(take_token(server_.reader, first[0]));
    close(first[0]);
    close(first[1]);
    int second[2];
    make_pipe(second);
    ASSERT_EQ(second[0], first[0]);  // the lowest free numbers come back
    ASSERT_EQ(write(second[1], "x", 1), 1);
    EXPECT_TRUE(take_token(server_.reader, second[0]));
}

// The timer version reads a blocking end, so an empty pipe returns false only when the timer
// fires.
TEST_F(TokenReader, TimerBoundsABlockingReadOfAnEmptyPipe) {
    int fds[2];
    make_pipe(fds);
    EXPECT_FALSE(take_token_with_timer(fds[0]));
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(take_token_with_timer(fds[0]));
    // The alarm signal is left as it was found.
    struct sigaction action;
    sigaction(SIGALRM, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace ombu
