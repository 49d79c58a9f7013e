/*
 * Derives each of a Job's file names from its target: the output name by suffix, the rest through
 * database_path.
 */
#include "runner/job.hpp"

#include <utility>

#include "database/layout.hpp"

namespace ombu {

Job::Job(std::string name)
    : target(std::move(name)),
      output_name(target + output_suffix),
      prerequisites_name(database_path(target, prerequisites_suffix)),
      pending_name(database_path(target, pending_suffix)),
      lock_name(database_path(target, lock_suffix)) {}

}  // namespace ombu
