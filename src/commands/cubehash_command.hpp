#pragma once
#include "base/diagnostics.hpp"

namespace ombu {

// The cubehash command: prints the fingerprint record of every named file.
int cubehash_command(const reporter& report, int argc, char** argv);

}  // namespace ombu
