// The version of ombu, given by the build (the file VERSION at the top of the
// source tree).
#pragma once

namespace ombu {

inline constexpr const char* ombu_version = OMBU_VERSION;

}  // namespace ombu
