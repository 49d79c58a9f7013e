#include "base/file_status.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "support/scratch.hpp"

namespace ombu {
namespace {

using ombu_unit::put_file;
using ombu_unit::scratch_directory;

// The existence test and the two name statuses differ only on symbolic links:
// a dangling one is no path to anything, but a name all the same.
TEST(FileStatus, NamesLinksAndMissingFiles) {
    scratch_directory scratch;
    put_file("file", "12345", 0755);
    put_file("dir/inner");
    ASSERT_EQ(symlink("file", "link"), 0);
    ASSERT_EQ(symlink("gone", "dangling"), 0);
    const struct {
        const char* path;
        bool exists;
        mode_t name_kind;  // 0: no status
        mode_t followed_kind;
    } cases[] = {
        {"file", true, S_IFREG, S_IFREG},
        {"dir", true, S_IFDIR, S_IFDIR},
        {"link", true, S_IFLNK, S_IFREG},
        {"dangling", false, S_IFLNK, 0},
        {"missing", false, 0, 0},
        {"file/below", false, 0, 0},
        {"dir/../file", true, S_IFREG, S_IFREG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_exists(c.path), c.exists);
        EXPECT_EQ(path_exists(std::string(c.path)), c.exists);
        const auto named = status_of_name(c.path);
        EXPECT_EQ(named ? named->st_mode & S_IFMT : 0, c.name_kind);
        const auto followed = status_through_links(c.path);
        EXPECT_EQ(followed ? followed->st_mode & S_IFMT : 0, c.followed_kind);
    }
    EXPECT_EQ(status_through_links("link")->st_size, 5);
    // The callers report why a name has no status from errno.
    errno = 0;
    EXPECT_FALSE(status_of_name("file/below"));
    EXPECT_EQ(errno, ENOTDIR);
    errno = 0;
    EXPECT_FALSE(path_exists("missing"));
    EXPECT_EQ(errno, ENOENT);
}

TEST(FileStatus, OfAnOpenDescriptor) {
    scratch_directory scratch;
    put_file("file", "abc");
    const int fd = open("file", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(unlink("file"), 0);  // the descriptor's file, whatever its name
    const auto status = status_of(fd);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->st_size, 3);
    EXPECT_EQ(status->st_nlink, 0U);
    close(fd);
    errno = 0;
    EXPECT_FALSE(status_of(fd));
    EXPECT_EQ(errno, EBADF);
}

TEST(FileStatus, MayExecuteNeedsAnExecuteBit) {
    scratch_directory scratch;
    put_file("script", "#!/bin/sh\n", 0755);
    put_file("text", "", 0644);
    EXPECT_TRUE(may_execute("script"));
    EXPECT_FALSE(may_execute("text"));
    EXPECT_FALSE(may_execute("missing"));
}

}  // namespace
}  // namespace ombu
