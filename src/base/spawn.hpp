// Starting a program in a child process of its own.
#pragma once

#include <sys/types.h>

namespace ombu {

struct spawned {
    pid_t pid = -1;  // the child, or -1 when none could be made
    int error = 0;   // fork's error number when pid is -1
};

// Forks a child that executes argv[0] with the arguments argv and the
// environment envp, both null-terminated. A child that cannot execute it
// writes the one line "<argv[0]>: <system error text>" to standard error,
// without prefix, and exits with status 255 at once. The child takes every
// descriptor not marked close-on-exec with it.
spawned spawn_process(char* const* argv, char* const* envp);

}  // namespace ombu
