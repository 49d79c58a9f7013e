/*
 * Parses the command line with the tesk option processor, may change directory, then writes one
 * fingerprint record per named file to standard output. The option objects live only inside
 * parse_arguments, so only plain values come back. A parse error, a failed chdir or no file names
 * prints a fatal line and returns 1. A halted parse returns 0 and does nothing.
 */
#include "commands/cubehash_command.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "base/diagnostics.hpp"
#include "database/record.hpp"
#include "fingerprint/fingerprint.hpp"
#include "options/tesk.hpp"

namespace ombu {

namespace {

// Options and the file names of one command line; the option objects live
// only while the arguments are processed.
struct cubehash_arguments {
    const char* directory = nullptr;
    std::vector<const char*> names;
    bool halted = false;
};

// Throws tesk::error.
cubehash_arguments parse_arguments(const reporter& report, int argc, char** argv) {
    cubehash_arguments arguments;
    tesk::string_definition directory('C', "directory", "directory",
                                      "Change to directory before doing anything.",
                                      &arguments.directory);
    tesk::definition* entries[] = {&directory};
    tesk::top_table_definition table(entries, 1, "Main options", "filename(s)");
    // The cast fits argv to the processor's const char** iterator. The range starts after the
    // program name and ends at argv + argc, so argc 3 gives two words.
    const char** first = const_cast<const char**>(argv) + 1;
    tesk::arg_processor<const char**> processor(report.program.c_str(), &table, &arguments.names,
                                                first, first + (argc - 1));
    processor.process();
    arguments.halted = processor.halted;
    return arguments;
}

}  // namespace

int cubehash_command(const reporter& report, int argc, char** argv) {
    cubehash_arguments arguments;
    try {
        arguments = parse_arguments(report, argc, argv);
    } catch (const tesk::error& e) {
        diagnostic_prefix(report, log_level::fatal) << e.arg << ": " << e.message << '\n';
        return 1;
    }
    // A halt returns before the chdir and before any output.
    if (arguments.halted) return 0;
    if (arguments.directory != nullptr && chdir(arguments.directory) != 0) {
        report_system_error(report, arguments.directory, errno, nullptr, log_level::fatal);
        return 1;
    }
    if (arguments.names.empty()) {
        diagnostic_prefix(report, log_level::fatal) << "No filenames supplied.\n";
        return 1;
    }
    // One cache serves every name that the loop looks up.
    fingerprint_cache cache;
    for (const char* name : arguments.names) {
        write_record(std::cout, name, cache.lookup(name));
        if (!std::cout) break;  // standard output failed: the caller reports it
    }
    return 0;
}

}  // namespace ombu
