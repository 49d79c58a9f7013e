// What the tools print: entries on the standard output, each ended by a line
// feed or, with -0, by NUL, so that names holding spaces or line feeds can be
// read back.
#pragma once

#include <string_view>

#include "tools/tool.hpp"

namespace ombu {

void print_entry(const tool_request& request, std::string_view entry);

}  // namespace ombu
