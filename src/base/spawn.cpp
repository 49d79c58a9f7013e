#include "base/spawn.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ombu {

namespace {

// The child's side of the fork: nothing but the execution and, when that
// fails, one line and an immediate exit.
[[noreturn]] void execute(char* const* argv, char* const* envp) {
    execve(argv[0], argv, envp);
    const std::string line = std::string(argv[0]) + ": " + std::strerror(errno) + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    _exit(255);
}

}  // namespace

spawned spawn_process(char* const* argv, char* const* envp) {
    spawned child;
    child.pid = fork();
    if (child.pid == 0) execute(argv, envp);
    if (child.pid == -1) child.error = errno;
    return child;
}

}  // namespace ombu
