#include "jobserver/job_slot.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "jobserver/job_server_fixture.hpp"
#include "jobserver/jobserver.hpp"
#include "support/reporters.hpp"
#include "support/scratch.hpp"

namespace ombu {
namespace {

using ombu_unit::bytes_in;
using ombu_unit::captured_log;

class JobSlot : public ombu_unit::job_server_fixture {};

// Each slot goes back as it was taken, whichever job ends first: a token
// taken for a launch that does not happen goes straight back to the pipe
// while the implicit slot stays with the job that runs in it.
TEST_F(JobSlot, EachSlotGoesBackAsItWasTakenOnce) {
    ASSERT_TRUE(create_jobserver(server_, 3));
    job_slot running = take_job_slot(server_);
    {
        job_slot put_off = take_job_slot(server_);
        EXPECT_EQ(bytes_in(server_.fds[0]), 1);
    }
    EXPECT_EQ(bytes_in(server_.fds[0]), 2);
    EXPECT_FALSE(server_.implicit_free);

    job_slot token = take_job_slot(server_);
    job_slot moved = std::move(token);
    EXPECT_FALSE(token.held());
    token.give_back();  // holds nothing: gives nothing back
    EXPECT_EQ(bytes_in(server_.fds[0]), 1);
    running.give_back();
    running.give_back();  // once only
    EXPECT_TRUE(server_.implicit_free);
    EXPECT_EQ(bytes_in(server_.fds[0]), 1);
    moved = take_job_slot(server_);  // the implicit slot; the token goes back
    EXPECT_TRUE(moved.implicit());
    EXPECT_EQ(bytes_in(server_.fds[0]), 2);
}

TEST_F(JobSlot, WithoutAJobServerOnlyTheImplicitSlotExists) {
    job_slot implicit = take_job_slot(server_);
    EXPECT_TRUE(implicit.implicit());
    EXPECT_FALSE(take_job_slot(server_).held());
    EXPECT_FALSE(give_back_implicit_slot(server_));  // no pipe to give it back to
    implicit.give_back();
    EXPECT_TRUE(server_.implicit_free);
}

// An implicit slot given back is one more token in the pipe; it is not handed
// out again meanwhile, and the first token of an ended job takes it back.
TEST_F(JobSlot, LentImplicitSlotIsPaidBackByATokenOrTakenBack) {
    ASSERT_TRUE(create_jobserver(server_, 2));
    ASSERT_TRUE(give_back_implicit_slot(server_));
    EXPECT_FALSE(give_back_implicit_slot(server_));  // given back already
    EXPECT_TRUE(server_.implicit_given_back);
    EXPECT_EQ(bytes_in(server_.fds[0]), 2);
    job_slot token = take_job_slot(server_);
    EXPECT_TRUE(token.held() && !token.implicit());
    token.give_back();  // takes the implicit slot back: no byte written
    EXPECT_FALSE(server_.implicit_given_back);
    EXPECT_EQ(bytes_in(server_.fds[0]), 1);

    ASSERT_TRUE(give_back_implicit_slot(server_));
    EXPECT_EQ(bytes_in(server_.fds[0]), 2);
    EXPECT_TRUE(take_back_implicit_slot(server_));
    EXPECT_FALSE(server_.implicit_given_back);
    EXPECT_EQ(bytes_in(server_.fds[0]), 1);
    EXPECT_TRUE(take_job_slot(server_).implicit());
}

TEST_F(JobSlot, TracesOnlyUnderTheDebugFlag) {
    {
        captured_log log;
        ASSERT_TRUE(create_jobserver(server_, 2));
        job_slot implicit = take_job_slot(server_);
        job_slot token = take_job_slot(server_);
        EXPECT_FALSE(take_job_slot(server_).held());
        EXPECT_EQ(log.str(), "");
    }
    // Start again with the debug flag: the token is back in the pipe.
    reporter debugging("ombu");
    debugging.debug = true;
    job_server traced(debugging, watch_);
    traced.fds[0] = server_.fds[0];
    traced.fds[1] = server_.fds[1];
    captured_log log;
    {
        job_slot implicit = take_job_slot(traced);
        job_slot token = take_job_slot(traced);
        EXPECT_FALSE(take_job_slot(traced).held());
        implicit.give_back();
    }
    EXPECT_EQ(log.str(),
              "ombu: INFO: Procured implicit job slot that is this process itself.\n"
              "ombu: INFO: Procured a job slot from the jobserver.\n"
              "ombu: INFO: Vacated implicit job slot that is this process itself.\n"
              "ombu: INFO: Vacated a job slot to the jobserver.\n");
}

}  // namespace
}  // namespace ombu
