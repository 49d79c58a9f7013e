/*
 * Checks that ombuflags_entry builds the OMBUFLAGS entry handed to a script. Each case sets the
 * reporter's debug, silent and verbose flags, keep_going and the job server's two descriptors,
 * then compares the whole entry string.
 */
#include "runner/script_environment.hpp"

#include <gtest/gtest.h>

#include "jobserver/jobserver.hpp"
#include "support/reporters.hpp"

namespace ombu {
namespace {

TEST(OmbuflagsEntry, FlagsInOrderThenParentThenJobServer) {
    struct case_t {
        bool keep_going, debug, silent, verbose;
        int read_end, write_end;
        const char* entry;
    } cases[] = {
        {false, false, false, false, -1, -1, "OMBUFLAGS= --ombuparent-fd=7"},
        {false, true, false, true, 3, 4,
         "OMBUFLAGS= --debug --verbose --ombuparent-fd=7 --jobserver-fds=3,4"},
        {true, true, true, true, 5, -1,
         "OMBUFLAGS= --keep-going --debug --silent --verbose --ombuparent-fd=7 --jobserver-fds=5"},
        {true, false, true, false, 6, 6,
         "OMBUFLAGS= --keep-going --silent --ombuparent-fd=7 --jobserver-fds=6,6"},
    };
    for (const auto& c : cases) {
        reporter report("ombu");
        report.debug = c.debug;
        report.silent = c.silent;
        report.verbose = c.verbose;
        build_watch watch;
        job_server jobs(report, watch);
        // With both ends -1 no jobserver option appears; with only the write end -1 the entry
        // carries the read end alone, as in --jobserver-fds=5.
        jobs.fds[0] = c.read_end;
        jobs.fds[1] = c.write_end;
        fingerprint_cache fingerprints;
        // The 7 is the parent descriptor, shown in every expected entry as --ombuparent-fd=7 after
        // the flags and before the job server.
        EXPECT_EQ(ombuflags_entry({.report = report,
                                   .jobs = jobs,
                                   .locks = {},
                                   .fingerprints = fingerprints,
                                   .watch = watch,
                                   .keep_going = c.keep_going},
                                  7),
                  c.entry);
    }
}

}  // namespace
}  // namespace ombu
