#pragma once

#include <vector>

#include "base/diagnostics.hpp"
#include "scheduler/build_session.hpp"

namespace ombu {

// Judges every name, rebuilds those out of date (every target when always),
// as many scripts at once as job slots allow. True when all succeeded.
bool build_targets(bool always, build_session& session, const std::vector<const char*>& names);

}  // namespace ombu
