/*
 * Tests the file-system wrappers: renaming, unlinking and removing a directory give back 0 or the
 * system's error number, set_mode changes permission bits through a descriptor, and the
 * modification-time setters leave the access time alone. Each test makes its files by relative
 * name inside a scratch_directory.
 */
#include "base/file_system.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/scratch.hpp"

namespace ombu {
namespace {

using ombu_unit::file_text;
using ombu_unit::put_file;
using ombu_unit::scratch_directory;
using ombu_unit::set_mtime;

// Each change of a name gives the system's error number back, which the
// callers report; 0 when it was made.
TEST(FileSystem, NameChangesGiveTheErrorNumber) {
    scratch_directory scratch;
    put_file("a", "A");
    put_file("b", "B");
    put_file("full/x");
    ASSERT_EQ(mkdir("empty", 0777), 0);

    // Renaming onto an existing file replaces it, so "b" now holds "A".
    EXPECT_EQ(rename_entry("a", "b"), 0);
    EXPECT_EQ(file_text("b"), "A");
    EXPECT_EQ(rename_entry("a", "c"), ENOENT);
    // A file cannot take the name of a directory, and the failed rename leaves "b" as it was.
    EXPECT_EQ(rename_entry("b", "full"), EISDIR);
    EXPECT_EQ(file_text("b"), "A");

    EXPECT_EQ(unlink_file("full"), EISDIR);  // never a directory
    EXPECT_EQ(unlink_file("b"), 0);
    EXPECT_EQ(unlink_file("b"), ENOENT);

    // "full" still holds "x", so it cannot be removed.
    EXPECT_EQ(remove_empty_directory("full"), ENOTEMPTY);
    EXPECT_EQ(remove_empty_directory("full/x"), ENOTDIR);
    EXPECT_EQ(remove_empty_directory("empty"), 0);
    // access gives -1 once the directory is gone.
    EXPECT_EQ(access("empty", F_OK), -1);
}

TEST(FileSystem, SetModeOfAnOpenFile) {
    scratch_directory scratch;
    put_file("f", "", 0644);
    const int fd = open("f", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(set_mode(fd, 0400));
    struct stat status;
    ASSERT_EQ(stat("f", &status), 0);
    // Masking with 07777 drops the file-type bits and keeps permissions plus the setuid, setgid
    // and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0400U);
    close(fd);
    // A closed descriptor makes set_mode report false.
    EXPECT_FALSE(set_mode(fd, 0644));
}

// Only the modification time changes; a path is followed through links.
TEST(FileSystem, SetModificationTimeKeepsTheAccessTime) {
    scratch_directory scratch;
    put_file("f");
    ASSERT_EQ(symlink("f", "link"), 0);
    set_mtime("f", 1000);  // the access time too
    // This sets the link's own times, not f's: f keeps 1000, so the lstat below can tell whether
    // the path call changed the link itself.
    set_mtime("link", 500);
    const int fd = open("f", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat status;

    EXPECT_TRUE(set_modification_time(fd, timespec{2000, 5}));
    ASSERT_EQ(stat("f", &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 2000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 5);
    // The access time is still the 1000 that set_mtime gave it.
    EXPECT_EQ(status.st_atim.tv_sec, 1000);

    // The path form follows the link, so f gets 3000 while the link keeps 500.
    EXPECT_TRUE(set_modification_time(std::string("link"), timespec{3000, 0}));
    ASSERT_EQ(stat("f", &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 3000);
    ASSERT_EQ(lstat("link", &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 500);
    EXPECT_FALSE(set_modification_time(std::string("missing"), timespec{3000, 0}));

    // Stamping gives the file system's present time, as the file now shows it.
    const std::optional<timespec> now = stamp_modification_time(fd);
    ASSERT_TRUE(now);
    ASSERT_EQ(fstat(fd, &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, now->tv_sec);
    EXPECT_EQ(status.st_mtim.tv_nsec, now->tv_nsec);
    EXPECT_GT(now->tv_sec, 3000);
    EXPECT_EQ(status.st_atim.tv_sec, 1000);
    close(fd);
    // A closed descriptor gives an empty optional.
    EXPECT_FALSE(stamp_modification_time(fd));
}

}  // namespace
}  // namespace ombu
