// The flags of a descriptor and of its open file description.
#pragma once

#include <optional>

namespace ombu {

// Keeps fd from the programs that this process executes; false when the
// flag cannot be set.
bool set_close_on_exec(int fd);

// The status flags of fd's open file description (its access mode among
// them); none when fd is not open.
std::optional<int> status_flags(int fd);

// Makes reads and writes on fd's open file description return at once
// rather than wait (every descriptor of that description sees it); false
// when the flag cannot be changed.
bool set_nonblocking(int fd, bool nonblocking);

}  // namespace ombu
