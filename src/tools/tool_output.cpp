/*
 * Writes each entry to standard output, ended by NUL under -0 and by a line feed otherwise.
 */
#include "tools/tool_output.hpp"

#include <iostream>

namespace ombu {

void print_entry(const tool_request& request, std::string_view entry) {
    std::cout << entry << (request.null_separated ? '\0' : '\n');
}

}  // namespace ombu
