// The hashes that the job's previous records can lend to its recording.
#pragma once

#include "database/recording.hpp"
#include "scheduler/build_session.hpp"

namespace ombu {

// The records of the previous prerequisites file of the job whose script
// started this process, when it has one and the process stands in that
// job's directory (its names mean the same files here), that the judgement
// would trust by time: regular files recorded in a second earlier than the
// file's, not rebuilt by this process. Empty outside a script or when the
// file cannot be read whole.
lendable_records lendable_records_of_job(const build_session& session);

}  // namespace ombu
