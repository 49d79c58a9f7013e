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
    ASSERT_TRUE(create_jobserver(ombu_report, 3));
    job_slot running = take_job_slot(ombu_report);
    {
        job_slot put_off = take_job_slot(ombu_report);
        EXPECT_EQ(bytes_in(jobserver_fds[0]), 1);
    }
    EXPECT_EQ(bytes_in(jobserver_fds[0]), 2);
    EXPECT_EQ(implicit_job_slots, 0);

    job_slot token = take_job_slot(ombu_report);
    job_slot moved = std::move(token);
    EXPECT_FALSE(token.held());
    token.give_back();  // holds nothing: gives nothing back
    EXPECT_EQ(bytes_in(jobserver_fds[0]), 1);
    running.give_back();
    running.give_back();  // once only
    EXPECT_EQ(implicit_job_slots, 1);
    EXPECT_EQ(bytes_in(jobserver_fds[0]), 1);
    moved = take_job_slot(ombu_report);  // the implicit slot; the token goes back
    EXPECT_TRUE(moved.implicit());
    EXPECT_EQ(bytes_in(jobserver_fds[0]), 2);
}

TEST_F(JobSlot, WithoutAJobServerOnlyTheImplicitSlotExists) {
    job_slot implicit = take_job_slot(ombu_report);
    EXPECT_TRUE(implicit.implicit());
    EXPECT_FALSE(take_job_slot(ombu_report).held());
    EXPECT_FALSE(give_back_implicit_slot(ombu_report));  // no pipe to give it back to
    implicit.give_back();
    EXPECT_EQ(implicit_job_slots, 1);
}

// An implicit slot given back is one more token in the pipe; it is not handed
// out again meanwhile, and the first token of an ended job takes it back.
TEST_F(JobSlot, LentImplicitSlotIsPaidBackByATokenOrTakenBack) {
    ASSERT_TRUE(create_jobserver(ombu_report, 2));
    ASSERT_TRUE(give_back_implicit_slot(ombu_report));
    EXPECT_FALSE(give_back_implicit_slot(ombu_report));  // given back already
    EXPECT_TRUE(implicit_slot_given_back());
    EXPECT_EQ(bytes_in(jobserver_fds[0]), 2);
    job_slot token = take_job_slot(ombu_report);
    EXPECT_TRUE(token.held() && !token.implicit());
    token.give_back();  // takes the implicit slot back: no byte written
    EXPECT_FALSE(implicit_slot_given_back());
    EXPECT_EQ(bytes_in(jobserver_fds[0]), 1);

    ASSERT_TRUE(give_back_implicit_slot(ombu_report));
    EXPECT_EQ(bytes_in(jobserver_fds[0]), 2);
    EXPECT_TRUE(take_back_implicit_slot(ombu_report));
    EXPECT_FALSE(implicit_slot_given_back());
    EXPECT_EQ(bytes_in(jobserver_fds[0]), 1);
    EXPECT_TRUE(take_job_slot(ombu_report).implicit());
}

TEST_F(JobSlot, TracesOnlyUnderTheDebugFlag) {
    {
        captured_log log;
        ASSERT_TRUE(create_jobserver(ombu_report, 2));
        job_slot implicit = take_job_slot(ombu_report);
        job_slot token = take_job_slot(ombu_report);
        EXPECT_FALSE(take_job_slot(ombu_report).held());
        EXPECT_EQ(log.str(), "");
    }
    // Start again with the debug flag: the token is back in the pipe.
    reporter debugging("ombu");
    debugging.debug = true;
    captured_log log;
    {
        job_slot implicit = take_job_slot(debugging);
        job_slot token = take_job_slot(debugging);
        EXPECT_FALSE(take_job_slot(debugging).held());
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
