// A descriptor handed down to scripts and named in an environment variable
// as "FD:DEVICE:INODE", so that a process can tell whether its descriptor of
// that number is still that file (the watch, the progress channel).
#pragma once

#include <sys/types.h>

#include <string>

namespace ombu {

// "FD:DEVICE:INODE" for fd; empty when it cannot be told.
std::string descriptor_reference(int fd);

// The descriptor that reference ("FD:DEVICE:INODE", as a variable of the
// environment held it; null for none) names, when it is still that file and
// of that kind (S_IFIFO, S_IFSOCK); -1 otherwise.
int named_descriptor(const char* reference, mode_t kind);

}  // namespace ombu
