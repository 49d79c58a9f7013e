/*
 * Defaults hold until the front end sets them: off, and no descriptor.
 */
#include "base/settings.hpp"

namespace ombu {

bool keep_going_flag = false;
int ombuparent_fd = -1;

}  // namespace ombu
