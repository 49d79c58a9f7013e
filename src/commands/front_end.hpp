#pragma once
#include "base/diagnostics.hpp"

namespace ombu {

// The build commands ombu, ombu-ifchange and ombu-ifcreate: options from the
// environment and the command line, job server, nesting level, dispatch.
int build_command(reporter& report, int argc, char** argv);

}  // namespace ombu
