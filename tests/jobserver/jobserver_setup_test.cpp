/*
 * Tests how a job server is made, audited and adopted. create_jobserver opens a pipe and writes
 * one token fewer than the limit, because this process already runs in the implicit slot.
 * audit_jobserver compares the tokens left in the pipe with that count. adopt_jobserver takes
 * descriptor numbers or a "fifo:" path from text; when these are not a usable pipe it warns, still
 * returns true, and runs with the implicit slot alone. Each test works on the fixture's fresh
 * server_ and hands the descriptors it opens to keep(), so TearDown closes them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "jobserver/job_server_fixture.hpp"
#include "jobserver/job_slot.hpp"
#include "jobserver/jobserver.hpp"
#include "support/reporters.hpp"
#include "support/scratch.hpp"

namespace ombu {
namespace {

using ombu_unit::bytes_in;
using ombu_unit::captured_log;
using ombu_unit::file_text;
using ombu_unit::is_nonblocking;
using ombu_unit::put_file;
using ombu_unit::scratch_directory;

class JobServer : public ombu_unit::job_server_fixture {};

// A limit of 3 is the implicit slot plus two tokens, so the pipe starts with 2 bytes. Taking the
// implicit slot reads nothing, the next two takes empty the pipe, and a fourth take comes back
// unheld at once instead of blocking.
TEST_F(JobServer, LimitOfThreeGivesTwoTokensAndTheFourthProcureFails) {
    ASSERT_TRUE(create_jobserver(server_, 3));
    ASSERT_GE(server_.fds[0], 0);
    EXPECT_EQ(bytes_in(server_.fds[0]), 2);
    EXPECT_FALSE(is_nonblocking(server_.fds[1]));
    EXPECT_EQ(fcntl(server_.fds[0], F_GETFD) & FD_CLOEXEC, 0);  // scripts inherit it

    // Filled with 1 so that a read that stored nothing would fail the zero checks below.
    char tokens[2] = {1, 1};
    ASSERT_EQ(read(server_.fds[0], tokens, 2), 2);
    EXPECT_EQ(tokens[0], 0);
    EXPECT_EQ(tokens[1], 0);
    // Writing both bytes back restores the count of 2 before any slot is taken.
    ASSERT_EQ(write(server_.fds[1], tokens, 2), 2);

    job_slot implicit = take_job_slot(server_);
    EXPECT_TRUE(implicit.implicit());
    EXPECT_FALSE(server_.implicit_free);
    EXPECT_EQ(bytes_in(server_.fds[0]), 2);
    job_slot first = take_job_slot(server_);
    job_slot second = take_job_slot(server_);
    EXPECT_TRUE(first.held() && !first.implicit());
    EXPECT_TRUE(second.held() && !second.implicit());
    EXPECT_EQ(bytes_in(server_.fds[0]), 0);
    // A take from the empty pipe must not wait; if it did, the test would hang here.
    EXPECT_FALSE(take_job_slot(server_).held());
}

// A limit of 1 is covered by the implicit slot alone: no token is written, yet both ends are still
// opened.
TEST_F(JobServer, LimitOfOneMakesAnEmptyPipe) {
    ASSERT_TRUE(create_jobserver(server_, 1));
    EXPECT_GE(server_.fds[0], 0);
    EXPECT_GE(server_.fds[1], 0);
    EXPECT_EQ(bytes_in(server_.fds[0]), 0);
}

// The expected count is limit − 1 = 2. With 2 tokens the audit stays silent; after one byte is
// read it reports 1; after two surplus bytes are written it reports 1 + 2 = 3.
TEST_F(JobServer, AuditWarnsOfMissingAndSurplusTokens) {
    ASSERT_TRUE(create_jobserver(server_, 3));
    {
        captured_log log;
        audit_jobserver(server_, false);
        EXPECT_EQ(log.str(), "");
    }
    char byte;
    ASSERT_EQ(read(server_.fds[0], &byte, 1), 1);
    {
        captured_log log;
        audit_jobserver(server_, false);
        EXPECT_EQ(log.str(),
                  "ombu: WARNING: Job server: 1 tokens in the pipe at the end of the build; "
                  "expected 2.\n");
    }
    const char surplus[2] = {0, 0};
    ASSERT_EQ(write(server_.fds[1], surplus, 2), 2);
    captured_log log;
    audit_jobserver(server_, false);
    EXPECT_EQ(log.str(),
              "ombu: WARNING: Job server: 3 tokens in the pipe at the end of the build; "
              "expected 2.\n");
}

// Each token written to the new pipe is traced as one "Vacated" line, so a limit of 3 gives two
// lines. traced is not server_, so its ends are passed to keep() for TearDown to close.
TEST_F(JobServer, FillingTheNewPipeTracesEachToken) {
    reporter debugging("ombu");
    debugging.debug = true;
    job_server traced(debugging, watch_);
    captured_log log;
    ASSERT_TRUE(create_jobserver(traced, 3));
    keep(traced.fds[0]);
    keep(traced.fds[1]);
    EXPECT_EQ(log.str(),
              "ombu: INFO: Vacated a job slot to the jobserver.\n"
              "ombu: INFO: Vacated a job slot to the jobserver.\n");
}

// A zero limit is reported as fatal and returns false before any pipe is opened, so fds[0] is
// still -1.
TEST_F(JobServer, ZeroLimitIsFatal) {
    captured_log log;
    EXPECT_FALSE(create_jobserver(server_, 0));
    EXPECT_EQ(log.str(), "ombu: FATAL: Invalid job limit.\n");
    EXPECT_EQ(server_.fds[0], -1);
}

// The limit is cut down to what fits: 4096 tokens in the pipe plus the implicit slot is the 4097
// named in the warning.
TEST_F(JobServer, LimitBeyondThePipeIsCutDownWithAWarning) {
    captured_log log;
    ASSERT_TRUE(create_jobserver(server_, 10000, 4096));
    EXPECT_EQ(log.str(),
              "ombu: WARNING: Job limit 10000 does not fit in the jobserver pipe; using 4097.\n");
    EXPECT_EQ(bytes_in(server_.fds[0]), 4096);
    // Back to blocking now that other processes may share it.
    EXPECT_FALSE(is_nonblocking(server_.fds[1]));
}

// With no third argument, a limit of 100000 fits once the pipe has grown: 99999 tokens and no
// warning.
TEST_F(JobServer, PipeGrowsForALimitBeyondItsDefaultSize) {
    captured_log log;
    ASSERT_TRUE(create_jobserver(server_, 100000));
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(bytes_in(server_.fds[0]), 99999);
}

// "R,W" naming the two ends of one real pipe is adopted as given, and nothing is logged.
TEST_F(JobServer, AdoptsTheEndsOfAPipe) {
    int fds[2];
    make_pipe(fds);
    std::string text = std::to_string(fds[0]) + "," + std::to_string(fds[1]);
    captured_log log;
    EXPECT_TRUE(adopt_jobserver(server_, text.c_str(), true));
    EXPECT_EQ(server_.fds[0], fds[0]);
    EXPECT_EQ(server_.fds[1], fds[1]);
    EXPECT_EQ(log.str(), "");
}

// The error repeats the whole text and then the rest of it from where parsing stopped, here ";4".
TEST_F(JobServer, MalformedListIsAnError) {
    captured_log log;
    EXPECT_FALSE(adopt_jobserver(server_, "3;4", true));
    EXPECT_EQ(log.str(), "ombu: ERROR: 3;4: ;4: Missing comma.\n");
}

// Each text names descriptors that are not the two ends of one pipe. Every one of them is rejected
// with a warning, yet adoption still returns true, leaves both ends at -1 and allows only the
// implicit slot.
TEST_F(JobServer, DescriptorsThatCannotBeAJobServerAreLeftAlone) {
    scratch_directory scratch;
    put_file("plain");
    int file = keep(open("plain", O_RDWR));
    int directory = keep(open(".", O_RDONLY | O_DIRECTORY));
    int device = keep(open("/dev/null", O_RDWR));
    int terminal = keep(posix_openpt(O_RDWR | O_NOCTTY));
    int first[2], second[2], pair[2];
    make_pipe(first);
    make_pipe(second);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    keep(pair[0]);
    keep(pair[1]);
    // Opening and then closing gives a descriptor number that is known to be free.
    int closed = open("/dev/null", O_RDONLY);
    close(closed);

    auto list = [](int r, int w) { return std::to_string(r) + "," + std::to_string(w); };
    std::vector<std::string> texts = {
        std::to_string(closed),   std::to_string(file),      list(directory, directory),
        list(device, device),     list(first[0], second[1]),  // ends of two different pipes
        list(first[1], first[0]),                             // the ends swapped
        list(pair[0], pair[1]),  // two sockets, even if the ends of one pair
    };
    // posix_openpt returns -1 where no pseudo-terminal can be had; the terminal case is then left
    // out.
    if (terminal >= 0) texts.push_back(std::to_string(terminal));
    for (const auto& text : texts) {
        captured_log log;
        EXPECT_TRUE(adopt_jobserver(server_, text.c_str(), true)) << text;
        EXPECT_EQ(log.str(), "ombu: WARNING: " + text +
                                 ": Not an open jobserver pipe; running without a jobserver.\n");
        EXPECT_EQ(server_.fds[0], -1) << text;
        EXPECT_EQ(server_.fds[1], -1) << text;
        // Only the implicit slot; no byte goes anywhere.
        job_slot implicit = take_job_slot(server_);
        EXPECT_TRUE(implicit.implicit());
        EXPECT_FALSE(take_job_slot(server_).held());
    }
    // The file and both pipes are still empty, so no rejected descriptor was read from or written
    // to.
    EXPECT_EQ(file_text("plain"), "");
    EXPECT_EQ(bytes_in(first[0]), 0);
    EXPECT_EQ(bytes_in(second[0]), 0);
}

// A "fifo:" path is opened once, and that one descriptor serves as both ends. It is inherited by
// children and left blocking. An empty fifo gives no token without waiting; a written '+' gives
// one.
TEST_F(JobServer, AdoptsAFifoNamedByPath) {
    scratch_directory scratch;
    ASSERT_EQ(mkfifo("jobs", 0600), 0);
    captured_log log;
    EXPECT_TRUE(adopt_jobserver(server_, ("fifo:" + scratch.path() + "/jobs").c_str(), true));
    EXPECT_EQ(log.str(), "");
    ASSERT_GE(server_.fds[0], 0);
    EXPECT_EQ(server_.fds[1], server_.fds[0]);
    EXPECT_EQ(fcntl(server_.fds[0], F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_FALSE(is_nonblocking(server_.fds[0]));

    {
        job_slot implicit = take_job_slot(server_);
        EXPECT_TRUE(implicit.implicit());
        EXPECT_FALSE(take_job_slot(server_).held());
        ASSERT_EQ(write(server_.fds[1], "+", 1), 1);  // make's tokens are '+'
        job_slot token = take_job_slot(server_);
        EXPECT_TRUE(token.held());
        EXPECT_EQ(bytes_in(server_.fds[0]), 0);
    }
    // The token was written back when its job_slot went out of scope; the implicit slot writes
    // nothing, so exactly 1 byte is left.
    EXPECT_EQ(bytes_in(server_.fds[0]), 1);
}

// One socket carries tokens both ways: what a peer writes to the other end
// of the pair is read here, and tokens given back go to the peer.
TEST_F(JobServer, AdoptsOneSocketAsBothEnds) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    keep(pair[0]);
    keep(pair[1]);
    captured_log log;
    // A single number fills both ends. With false, the "fifo:" form is refused, as the
    // FifoFormOnlyWhereAllowed test shows.
    EXPECT_TRUE(adopt_jobserver(server_, std::to_string(pair[0]).c_str(), false));
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(server_.fds[0], pair[0]);
    EXPECT_EQ(server_.fds[1], pair[0]);

    {
        job_slot implicit = take_job_slot(server_);
        EXPECT_TRUE(implicit.implicit());
        EXPECT_FALSE(take_job_slot(server_).held());  // no token yet, and no waiting
        ASSERT_EQ(write(pair[1], "++", 2), 2);
        job_slot first = take_job_slot(server_);
        job_slot second = take_job_slot(server_);
        EXPECT_TRUE(first.held() && second.held());
        EXPECT_FALSE(take_job_slot(server_).held());
        EXPECT_FALSE(is_nonblocking(pair[0]));  // shared with others: left blocking
    }
    // Tokens given back through pair[0] arrive at pair[1], the peer's end.
    EXPECT_EQ(bytes_in(pair[1]), 2);  // both tokens back, to the peer
}

// "fifo:PATH" is make's form of --jobserver-auth; given as a descriptor list
// it is malformed like any other text without a number.
TEST_F(JobServer, FifoFormOnlyWhereAllowed) {
    // With false the text is parsed only as a descriptor list, so the call fails with an error and
    // returns false, not just a warning.
    scratch_directory scratch;
    ASSERT_EQ(mkfifo("jobs", 0600), 0);
    const std::string text = "fifo:" + scratch.path() + "/jobs";
    captured_log log;
    EXPECT_FALSE(adopt_jobserver(server_, text.c_str(), false));
    EXPECT_EQ(log.str(),
              "ombu: ERROR: " + text + ": " + text + ": File descriptor number not supplied.\n");
    EXPECT_EQ(server_.fds[0], -1);
}

// Problems with a fifo are only warnings: the call returns true and runs without a jobserver. Each
// warning names the path after "fifo:"; an empty path gets the same "No such file" message as a
// missing one.
TEST_F(JobServer, UnusableFifoIsWarnedAboutAndIgnored) {
    scratch_directory scratch;
    put_file("plain");
    const struct {
        const char* text;
        const char* warning;
    } cases[] = {
        {"fifo:missing",
         "ombu: WARNING: missing: No such file or directory; running without a jobserver.\n"},
        {"fifo:plain", "ombu: WARNING: plain: Not a FIFO; running without a jobserver.\n"},
        {"fifo:", "ombu: WARNING: : No such file or directory; running without a jobserver.\n"},
    };
    for (const auto& c : cases) {
        captured_log log;
        EXPECT_TRUE(adopt_jobserver(server_, c.text, true));
        EXPECT_EQ(log.str(), c.warning);
        EXPECT_EQ(server_.fds[0], -1);
    }
}

}  // namespace
}  // namespace ombu
