/*
 * Tests spawn_process, which starts a program with the given argument and environment arrays. A
 * program that cannot be executed still gives a valid pid and error 0: the failure shows only in
 * the child, as one line on standard error and exit status 255.
 */
#include "base/spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/scratch.hpp"

namespace ombu {
namespace {

using ombu_unit::file_text;
using ombu_unit::put_file;
using ombu_unit::scratch_directory;

// Builds a null-terminated array of pointers into the strings' own buffers. The pointers stay
// valid only while texts lives unchanged.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The child gets exactly the arguments and environment given; one that
// cannot execute the program says why in one line and exits with 255.
TEST(SpawnProcess, ExecutesOrReportsInOneLine) {
    scratch_directory scratch;
    // The script succeeds only when its first argument is "one", ONLY is set and HOME is empty.
    // This shows the child sees just the environment given, with nothing inherited.
    put_file("script", "#!/bin/sh\n[ \"$1\" = one ] && [ \"$ONLY\" = set ] && [ -z \"$HOME\" ]\n",
             0755);
    put_file("unexecutable", "#!/bin/sh\n", 0644);
    // Marked executable, but its content is not a program the system can load, so exec fails with
    // ENOEXEC.
    put_file("garbage",
             "\x7f"
             "ELF not really",
             0755);
    const struct {
        std::vector<std::string> argv;
        int status;
        std::string line;  // on standard error
    } cases[] = {
        {{"./script", "one"}, 0, ""},
        {{"./script", "two"}, 1, ""},
        {{"./missing"}, 255, std::string("./missing: ") + std::strerror(ENOENT) + "\n"},
        {{"./unexecutable"}, 255, std::string("./unexecutable: ") + std::strerror(EACCES) + "\n"},
        {{"./garbage"}, 255, std::string("./garbage: ") + std::strerror(ENOEXEC) + "\n"},
    };
    // Each case is copied because pointers_to needs strings it can change, and cases is const.
    for (auto c : cases) {
        SCOPED_TRACE(c.argv[0]);
        std::vector<std::string> environment = {"ONLY=set"};
        const auto argv = pointers_to(c.argv);
        const auto envp = pointers_to(environment);
        // The child's standard error goes to a file.
        const int saved = dup(STDERR_FILENO);
        // O_CLOEXEC does not keep the child from the file: the dup2 copy on standard error has no
        // close-on-exec flag.
        const int errors = open("errors", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(errors, STDERR_FILENO);
        const spawned child = spawn_process(argv.data(), envp.data());
        // The test's own standard error comes back right after the spawn, so test output does not
        // go to the file.
        dup2(saved, STDERR_FILENO);
        close(saved);
        close(errors);
        ASSERT_GT(child.pid, 0);
        EXPECT_EQ(child.error, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        // The file is truncated per case, so it holds only this child's line.
        EXPECT_EQ(file_text("errors"), c.line);
    }
}

}  // namespace
}  // namespace ombu
