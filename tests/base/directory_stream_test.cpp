/*
 * Checks directory_stream in three ways. It gives each entry name once, . and .. included, and
 * then null from then on. It gives null at once for a path it cannot open. It closes its
 * descriptor when the stream is destroyed.
 */
#include "base/directory_stream.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/scratch.hpp"

namespace ombu {
namespace {

using ombu_unit::put_file;
using ombu_unit::scratch_directory;

// The iterator's own descriptor is counted too, the same way on each call, so only the differences
// between counts mean anything.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST(DirectoryStream, EveryNameOnceThenTheEnd) {
    scratch_directory scratch;
    put_file("d/a");
    put_file("d/b.new");
    put_file("d/sub/c");
    directory_stream stream("d");
    ASSERT_TRUE(stream.is_open());
    std::multiset<std::string> names;
    while (const char* name = stream.next()) names.insert(name);
    EXPECT_EQ(names, (std::multiset<std::string>{".", "..", "a", "b.new", "sub"}));
    EXPECT_EQ(stream.next(), nullptr);
}

TEST(DirectoryStream, UnopenedStreamsEndAtOnce) {
    scratch_directory scratch;
    put_file("file");
    for (const char* path : {"missing", "file", ""}) {
        directory_stream stream(path);
        EXPECT_FALSE(stream.is_open()) << path;
        EXPECT_EQ(stream.next(), nullptr) << path;
    }
}

// The stream's descriptor goes with the value, whether read to its end or not.
TEST(DirectoryStream, ClosedWhenItGoes) {
    scratch_directory scratch;
    put_file("d/a");
    const std::size_t before = open_descriptors();
    {
        directory_stream stream("d");
        ASSERT_TRUE(stream.is_open());
        EXPECT_EQ(open_descriptors(), before + 1);
        // Only one name is read, so the descriptor must close without the stream reaching its end.
        stream.next();
    }
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace ombu
