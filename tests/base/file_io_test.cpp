/*
 * Checks the file helpers against real files in a scratch directory. It covers open_file's error
 * codes and flags, read_file_start's bounded read, whole-file writes that replace old content, and
 * write_all and read_to_end over a pipe too small for the text.
 */
#include "base/file_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/scratch.hpp"

namespace ombu {
namespace {

using ombu_unit::file_text;
using ombu_unit::put_file;
using ombu_unit::scratch_directory;

TEST(OpenFile, HoldsTheDescriptorOrGivesTheError) {
    scratch_directory scratch;
    put_file("dir/file");
    const struct {
        const char* path;
        int flags;
        int error;
    } cases[] = {
        {"dir/file", O_RDONLY | O_CLOEXEC, 0},
        {"missing", O_RDONLY | O_CLOEXEC, ENOENT},
        {"dir/file/below", O_RDONLY | O_CLOEXEC, ENOTDIR},
        {"dir", O_WRONLY | O_CLOEXEC, EISDIR},
        {"dir/new", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0},
        {"dir/new", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, EEXIST},
    };
    // The cases run in order: the fifth creates dir/new, so the sixth's O_EXCL open fails with
    // EEXIST.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const opened_file opened = open_file(c.path, c.flags, 0600);
        EXPECT_EQ(opened.error, c.error);
        EXPECT_EQ(opened.fd.held(), c.error == 0);
    }
    struct stat status;
    ASSERT_EQ(stat("dir/new", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    // The flags are the caller's: close-on-exec only when asked for.
    const opened_file inherited = open_file(std::string("dir/file"), O_RDONLY);
    ASSERT_TRUE(inherited.fd.held());
    EXPECT_EQ(fcntl(inherited.fd.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(ReadFileStart, OneReadOfTheFirstBytes) {
    scratch_directory scratch;
    put_file("text", "first line\nsecond\n");
    put_file("empty");
    ASSERT_EQ(mkdir("dir", 0777), 0);
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    const struct {
        const char* path;
        std::size_t size;
        std::optional<std::string> start;
    } cases[] = {
        {"text", 5, "first"},      {"text", 256, "first line\nsecond\n"},
        {"empty", 16, ""},         {"fifo", 16, ""},  // no writer: nothing, at once
        {"dir", 16, std::nullopt}, {"missing", 16, std::nullopt},
    };
    // A size above the file's length gives all of it, so 256 for text returns its 18 bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(read_file_start(c.path, c.size), c.start);
    }
}

// The new content replaces the old one whole, however long that was.
TEST(WholeFiles, WriteAndRewriteReplaceTheContent) {
    scratch_directory scratch;
    // The earlier content is longer than the new one, so a leftover tail would show in the
    // comparison.
    put_file("mark", "a much longer earlier content");
    EXPECT_TRUE(write_whole_file("mark", "new"));
    EXPECT_EQ(file_text("mark"), "new");
    EXPECT_TRUE(write_whole_file("made", "made here"));
    EXPECT_EQ(file_text("made"), "made here");
    EXPECT_FALSE(write_whole_file("no/such/dir/file", "x"));

    put_file("noted", "an earlier build's name");
    const int fd = open("noted", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The read moves the offset to 8, and the old text has 23 bytes, so an exact match below shows
    // that the rewrite began at 0 and cut off the rest.
    EXPECT_EQ(read_some(fd, 8), std::optional<std::string>("an earli"));
    EXPECT_TRUE(rewrite_file(fd, "this build"));  // at the start, not at the position
    close(fd);
    EXPECT_EQ(file_text("noted"), "this build");
    EXPECT_FALSE(rewrite_file(fd, "x"));
    EXPECT_EQ(read_some(fd, 8), std::nullopt);
}

// More than one read or write takes, through a pipe that holds less.
TEST(DescriptorText, WriteAllAndReadToEndCarryEveryByte) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string text(300000, '\0');
    // 7 is odd, so i * 7 runs through all 256 byte values, NUL among them, in every 256 bytes.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
    // The writer runs in a child because the pipe fills long before 300000 bytes, and a single
    // process with no reader would block.
    const pid_t writer = fork();
    if (writer == 0) {
        close(fds[0]);
        _exit(write_all(fds[1], text) ? 0 : 1);
    }
    // The parent's copy of the write end is closed, so read_to_end meets end of file once the
    // child exits.
    close(fds[1]);
    EXPECT_EQ(read_to_end(fds[0]), text);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_EQ(status, 0);

    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    // Ignoring SIGPIPE makes a write to a pipe with no reader fail with an error instead of ending
    // the test process.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(write_all(fds[1], "nobody reads"));
    signal(SIGPIPE, SIG_DFL);
    close(fds[1]);
}

}  // namespace
}  // namespace ombu
