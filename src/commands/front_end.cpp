#include "commands/front_end.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/build_watch.hpp"
#include "base/descriptor_flags.hpp"
#include "base/diagnostics.hpp"
#include "base/directory_tree.hpp"
#include "base/file_status.hpp"
#include "base/hint.hpp"
#include "base/interrupt.hpp"
#include "base/process.hpp"
#include "commands/inherited_environment.hpp"
#include "commands/make_level.hpp"
#include "commands/tokenize_flags.hpp"
#include "commands/version.hpp"
#include "database/failure_marks.hpp"
#include "database/job_seal.hpp"
#include "database/layout.hpp"
#include "database/recording.hpp"
#include "jobserver/jobserver.hpp"
#include "locking/held_locks.hpp"
#include "options/tesk.hpp"
#include "runner/script_hints.hpp"
#include "scheduler/build_progress.hpp"
#include "scheduler/build_targets.hpp"
#include "scheduler/lendable_records.hpp"
#include "tools/tool.hpp"

namespace ombu {

namespace {

// Accepts every option that the entries before it did not claim, without
// effect: make's own letters and long options in MAKEFLAGS and MFLAGS.
class catchall_definition final : public tesk::definition {
public:
    bool execute_short(tesk::processor&, char) override { return true; }
    bool execute_attached(tesk::processor&, char, const char*) override { return false; }
    bool execute_long(tesk::processor&, const char*) override { return true; }
};

// A string option whose long form is only ever "--name=value", the way make
// writes its job-server option.
class special_string_definition : public tesk::string_definition {
public:
    using tesk::string_definition::string_definition;

    bool execute_long(tesk::processor& p, const char* name) override {
        if (long_name == nullptr) return false;
        std::size_t length = std::strlen(long_name);
        if (std::strncmp(name, long_name, length) != 0 || name[length] != '=') return false;
        action(p, name + length + 1);
        return true;
    }
};

// -h, the letter most commands give their help, and --version. Not a named
// definition: the usage line and the listing stay as they are.
class help_and_version_definition final : public tesk::definition {
public:
    explicit help_and_version_definition(const tesk::top_table_definition& table) : table_(table) {}

    bool execute_short(tesk::processor& p, char letter) override {
        if (letter != 'h') return false;
        table_.print_help(p);
        return true;
    }
    bool execute_attached(tesk::processor&, char, const char*) override { return false; }
    bool execute_long(tesk::processor& p, const char* name) override {
        if (std::strcmp(name, "version") != 0) return false;
        std::cout << p.name << ' ' << ombu_version << '\n';
        p.halted = true;
        return true;
    }

private:
    const tesk::top_table_definition& table_;
};

// Destinations of the options that are not process-wide settings.
struct option_values {
    const char* directory = nullptr;
    unsigned long jobs = 0;
    const char* fd_list = nullptr;    // job-server descriptors
    bool fifo_allowed = false;        // fd_list came from --jobserver-auth or -J
    const char* parent_fd = nullptr;  // the parent build's pending prerequisites file
    // The query tools, on ombu's command line only.
    const char* tool = nullptr;
    bool null_separated = false;
    bool dry_run = false;
    bool recursive = false;
};

// A job-server option; it also notes whether its value may name a FIFO
// ("fifo:PATH", make's form), which only --jobserver-auth may.
class jobserver_definition final : public special_string_definition {
public:
    jobserver_definition(char short_name, const char* long_name, option_values& values,
                         bool fifo_form)
        : special_string_definition(short_name, long_name, "fd-list",
                                    "Provide the file descriptor numbers of the jobserver pipe.",
                                    &values.fd_list),
          fifo_allowed_(&values.fifo_allowed),
          fifo_form_(fifo_form) {}

    void action(tesk::processor& p, const char* text) override {
        special_string_definition::action(p, text);
        *fifo_allowed_ = fifo_form_;
    }

private:
    bool* fifo_allowed_;
    bool fifo_form_;
};

// The definitions and the three tables of the build commands. They point at
// one another, so they stay where they were built.
struct option_tables {
    option_tables(option_values& values, build_session& session)
        : silent{'s', "silent", nullptr, "Operate quietly.", &session.report.silent},
          quiet{0, "quiet", nullptr, "alias for --silent", &session.report.silent},
          keep_going{'k', "keep-going", nullptr,
                     "Continue with the next target if a .do script fails.", &session.keep_going},
          debug{'d', "debug", nullptr, "Output debugging information.", &session.report.debug},
          verbose{0, "verbose", nullptr, "Display information about the database.",
                  &session.report.verbose},
          print{'p', "print", nullptr, "alias for --verbose", &session.report.verbose},
          directory('C', "directory", "directory", "Change to directory before doing anything.",
                    &values.directory),
          jobs('j', "jobs", "number", "Allow multiple jobs to run in parallel.", &values.jobs, 0),
          jobserver_auth('J', "jobserver-auth", values, true),
          jobserver_fds(0, "jobserver-fds", values, false),
          ombuparent_fd(0, "ombuparent-fd", "fd",
                        "Provide the file descriptor number of the ombu database current "
                        "parent file.",
                        &values.parent_fd),
          tool('t', "tool", "tool",
               "Answer a query about the database instead of building (-t list).", &values.tool),
          null_separated('0', "null", nullptr, "With -t: end each name with NUL, not a line feed.",
                         &values.null_separated),
          dry_run('n', "dry-run", nullptr,
                  "With -t clean: print what would be removed, remove nothing.", &values.dry_run),
          recursive('r', "recursive", nullptr,
                    "With -t prereqs: follow the targets down as a tree.", &values.recursive) {}
    option_tables(const option_tables&) = delete;
    option_tables& operator=(const option_tables&) = delete;

    tesk::bool_definition silent;
    tesk::bool_definition quiet;
    tesk::bool_definition keep_going;
    tesk::bool_definition debug;
    tesk::bool_definition verbose;
    tesk::bool_definition print;
    tesk::string_definition directory;
    tesk::unsigned_number_definition jobs;
    jobserver_definition jobserver_auth;
    jobserver_definition jobserver_fds;
    special_string_definition ombuparent_fd;
    catchall_definition catchall;
    tesk::string_definition tool;
    tesk::bool_definition null_separated;
    tesk::bool_definition dry_run;
    tesk::bool_definition recursive;

    help_and_version_definition help_and_version{command_line_table};
    help_and_version_definition ombu_help_and_version{ombu_command_line_table};

    static constexpr std::uint32_t command_line_count = 9;
    static constexpr std::uint32_t environment_count = 10;
    static constexpr std::uint32_t inherited_count = 9;
    static constexpr std::uint32_t tool_count = 4;

    tesk::definition* const command_line_entries[command_line_count] = {
        &silent, &quiet, &debug,     &keep_going,      &verbose,
        &print,  &jobs,  &directory, &help_and_version};
    tesk::definition* const environment_entries[environment_count] = {
        &silent, &quiet, &debug,          &keep_going,    &verbose,
        &print,  &jobs,  &jobserver_auth, &jobserver_fds, &catchall};
    tesk::definition* const inherited_entries[inherited_count] = {
        &silent, &quiet, &debug,         &keep_going,   &verbose,
        &print,  &jobs,  &jobserver_fds, &ombuparent_fd};

    tesk::definition* const tool_entries[tool_count] = {&tool, &null_separated, &dry_run,
                                                        &recursive};
    // ombu's own command line: the build options, then the tools'.
    tesk::table_definition tool_table{tool_entries, tool_count, "Query tools"};
    tesk::definition* const ombu_entries[command_line_count + 1] = {
        &silent,     &quiet,     &debug,
        &keep_going, &verbose,   &print,
        &jobs,       &directory, &ombu_help_and_version,
        &tool_table};

    tesk::top_table_definition command_line_table{command_line_entries, command_line_count,
                                                  "Main options", "filename(s)"};
    tesk::top_table_definition ombu_command_line_table{ombu_entries, command_line_count + 1,
                                                       "Main options", "filename(s)"};
    tesk::table_definition environment_table{environment_entries, environment_count,
                                             "Main options (environment variable arguments)"};
    tesk::table_definition inherited_table{inherited_entries, inherited_count,
                                           "Main options (environment variable arguments)"};
};

// Everything start-up takes from the options once the definitions are gone.
struct start_up_options {
    const char* directory = nullptr;
    unsigned long jobs = 0;
    bool jobs_given = false;
    std::string fd_list;
    bool fd_list_from_make = false;  // the descriptor list came from MAKEFLAGS or MFLAGS
    bool fifo_allowed = false;       // fd_list may be "fifo:PATH"
    std::string parent_fd;
    std::vector<const char*> targets;  // the argument strings themselves
    const char* tool = nullptr;
    bool null_separated = false;
    bool dry_run = false;
    bool recursive = false;
};

// Runs the processor; an option error is FATAL and gives false.
bool run_processor(const reporter& report, tesk::processor& processor) {
    try {
        processor.process();
    } catch (const tesk::error& e) {
        diagnostic_prefix(report, log_level::fatal) << e.arg << ": " << e.message << '\n';
        return false;
    }
    return true;
}

// The value of a --name=value option outlives the words it points into. An
// empty value counts as not given.
void keep_text(const char*& text, std::string& kept) {
    if (text == nullptr) return;
    kept = text;
    text = nullptr;
}

// Reads the options variable: OMBUFLAGS, else MAKEFLAGS, else MFLAGS, whichever
// is set first, even to an empty value. False after an option error.
bool process_environment_options(const reporter& report, option_tables& tables,
                                 option_values& values, start_up_options& options) {
    const char* name = nullptr;
    const char* value = nullptr;
    for (const char* candidate : {"OMBUFLAGS", "MAKEFLAGS", "MFLAGS"}) {
        value = std::getenv(candidate);
        if (value != nullptr) {
            name = candidate;
            break;
        }
    }
    if (name == nullptr) return true;

    bool inherited = std::strcmp(name, "OMBUFLAGS") == 0;
    bool makeflags = std::strcmp(name, "MAKEFLAGS") == 0;
    // make writes its single-letter flags without a dash ("ks -j4 ...").
    bool leading_dash =
        makeflags && value[0] != '\0' && std::isspace(static_cast<unsigned char>(value[0])) == 0;
    std::vector<std::string> words = tokenize_flags(value, leading_dash);
    std::vector<const char*> word_texts;
    for (const auto& word : words) word_texts.push_back(word.c_str());

    std::vector<const char*> non_options;
    tesk::arg_processor<std::vector<const char*>::const_iterator> processor(
        report.program.c_str(), inherited ? &tables.inherited_table : &tables.environment_table,
        &non_options, word_texts.cbegin(), word_texts.cend());
    if (!run_processor(report, processor)) return false;
    if (processor.halted) {
        diagnostic_prefix(report, log_level::warning)
            << name << ": Ignoring halt of option processing.\n";
    }
    // make puts command-line variable definitions (CC=cc) after "--".
    if (makeflags) {
        std::erase_if(non_options,
                      [](const char* word) { return std::strchr(word, '=') != nullptr; });
    }
    if (!non_options.empty()) {
        diagnostic_prefix(report, log_level::warning)
            << name << ": " << non_options.front() << ": Ignoring filename(s).\n";
    }
    if (values.fd_list != nullptr) options.fifo_allowed = values.fifo_allowed;
    options.fd_list_from_make = !inherited && values.fd_list != nullptr;
    options.jobs_given = tables.jobs.is_set;
    tables.jobs.is_set = false;  // from here on: set by the command line
    keep_text(values.fd_list, options.fd_list);
    keep_text(values.parent_fd, options.parent_fd);
    return true;
}

enum class options_outcome { go_on, halted, failed };

// The environment's options, then the command line's, which override them.
options_outcome process_options(build_session& session, int argc, char** argv,
                                start_up_options& options) {
    const reporter& report = session.report;
    option_values values;
    option_tables tables(values, session);
    if (!process_environment_options(report, tables, values, options)) {
        return options_outcome::failed;
    }
    const bool tools_offered = report.program == "ombu";
    tesk::arg_processor<char**> processor(
        report.program.c_str(),
        tools_offered ? &tables.ombu_command_line_table : &tables.command_line_table,
        &options.targets, argv + 1, argv + argc);
    if (!run_processor(report, processor)) return options_outcome::failed;
    if (processor.halted) return options_outcome::halted;
    if (values.tool == nullptr && (values.null_separated || values.dry_run || values.recursive)) {
        const char* option = values.null_separated ? "-0" : values.dry_run ? "-n" : "-r";
        diagnostic_prefix(report, log_level::fatal) << option << ": Only with -t TOOL.\n";
        return options_outcome::failed;
    }
    options.tool = values.tool;
    options.null_separated = values.null_separated;
    options.dry_run = values.dry_run;
    options.recursive = values.recursive;
    options.directory = values.directory;
    options.jobs = values.jobs;
    options.jobs_given = options.jobs_given || tables.jobs.is_set;
    return options_outcome::go_on;
}

// An inherited job server wins over a job limit, even when it turns out to be
// unusable; a limit makes a new one; without either, this process runs one job
// at a time in its implicit slot.
bool set_up_jobserver(job_server& jobs, const start_up_options& options) {
    const reporter& report = jobs.report;
    if (!options.fd_list.empty()) {
        if (!adopt_jobserver(jobs, options.fd_list.c_str(), options.fifo_allowed)) {
            return false;
        }
        if (jobs.fds[0] == -1 && options.fd_list_from_make &&
            options.fd_list.rfind("fifo:", 0) != 0) {
            print_hint(report, "make",
                       "make hands its job server only to recipe lines marked with + (or "
                       "naming $(MAKE)): mark the line that runs ombu with +.");
        }
        // An unusable one has had its own warning, which says what is used.
        if (options.jobs_given && jobs.fds[0] != -1) {
            diagnostic_prefix(report, log_level::warning)
                << "Ignoring jobs option when there's already a job server.\n";
        }
        return true;
    }
    if (options.jobs_given) return create_jobserver(jobs, options.jobs);
    return true;
}

// A name that would not read back from a record as itself is refused before
// anything is built or recorded.
bool all_recordable(const reporter& report, const std::vector<const char*>& names) {
    bool recordable = true;
    for (const char* name : names) {
        if (const char* reason = unrecordable_reason(name)) {
            diagnostic_prefix(report, log_level::error) << name << ": " << reason << '\n';
            recordable = false;
        }
    }
    return recordable;
}

// The parent's pending prerequisites file is this process's to write to; the
// scripts that it starts get files of their own. Standard and job-server
// descriptors that the list happens to name stay inheritable.
void keep_parent_file_from_scripts(const build_session& session) {
    const int fd = session.parent_fd;
    if (fd <= STDERR_FILENO || fd == session.jobs.fds[0] || fd == session.jobs.fds[1]) return;
    set_close_on_exec(fd);
}

// A source file named to ombu is left alone without a word; one that a script
// would make is most likely a target whose records are gone, or one of a
// build that runs from a directory above.
void hint_sources_with_scripts(build_session& session, const std::vector<const char*>& names) {
    std::unordered_set<std::string_view> seen;
    for (const char* name : names) {
        if (seen.insert(name).second && is_source_file(session.fingerprints, name)) {
            hint_source_with_script(session.report, name);
        }
    }
}

// A name a script asks for that exists without records although a script of
// its very name would make it: most likely the database was removed, and the
// target now counts as a source, silently, for good.
void note_sources_with_own_scripts(build_session& session, const std::vector<const char*>& names) {
    const reporter& report = session.report;
    std::unordered_set<std::string_view> seen;
    for (const char* name : names) {
        if (seen.insert(name).second && is_source_file(session.fingerprints, name)) {
            hint_source_asked_for(report, session.build_name, name);
        }
    }
}

// How a process stands to the build that started it, if any.
enum class build_role {
    outermost,  // started by no build: a build of its own
    member,     // a nested build of a build that runs, its script's job still open
    stopping,   // its script's job is open but the build has been told to stop
    leftover,   // its script's job has ended: a process that a script left running
};

// A process that outlives the job of the script that started it inherits
// nothing that lets it act as part of that build (its job server, its held
// locks, its watch): it is a build of its own. One whose job is still open
// while the build's watch has ended belongs to a build that is stopping.
//
// A build ends each of its jobs with a seal. A pending file unlinked without
// one belonged to a build killed before it could end the job, and another
// build has launched the target since: while the killed build's watch shows
// it ended, the process is what is left of that build's tree and stops, as
// it would have before the file was replaced.
build_role find_build_role(const build_session& session, const inherited_environment& environment) {
    const bool under_job = session.parent_fd != -1;
    const inherited_watch watch = find_inherited_watch(text_of(environment.watch));
    if (under_job && parent_job_ended(session.parent_fd)) {
        return watch == inherited_watch::ended && parent_job_left_unsealed(session.parent_fd)
                   ? build_role::stopping
                   : build_role::leftover;
    }
    switch (watch) {
        case inherited_watch::running:
            return build_role::member;
        case inherited_watch::ended:
            return under_job ? build_role::stopping : build_role::leftover;
        case inherited_watch::none:
            break;
    }
    return build_role::outermost;
}

int dispatch(build_session& session, const std::vector<const char*>& targets) {
    const reporter& report = session.report;
    if (report.program == "ombu-ifcreate") {
        if (!all_recordable(report, targets)) return 1;
        return record_absent_prerequisites(report, session.fingerprints, session.parent_fd, targets)
                   ? 0
                   : 1;
    }
    if (report.program == "ombu-ifchange") {
        if (!all_recordable(report, targets)) return 1;
        note_sources_with_own_scripts(session, targets);
        if (!build_targets(false, session, targets)) return 1;
        return record_prerequisites(report, session.fingerprints, session.parent_fd, targets,
                                    lendable_records_of_job(session))
                   ? 0
                   : 1;
    }
    if (report.program == "ombu-always") {
        if (!targets.empty()) {
            diagnostic_prefix(report, log_level::error)
                << targets.front() << ": ombu-always takes no filenames.\n";
            return 1;
        }
        return record_every_build(report, session.parent_fd, session.build_name) ? 0 : 1;
    }
    if (report.program == "ombu") {
        // The script search records names made from the targets' names.
        if (!all_recordable(report, targets)) return 1;
        // Failure (typically: it exists) shows later, where it matters.
        make_directories(database_directory);
        hint_sources_with_scripts(session, targets);
        return build_targets(true, session, targets) ? 0 : 1;
    }
    diagnostic_prefix(report, log_level::fatal) << report.program << ": Unknown function.\n";
    return 1;
}

// A query tool reads the database of the directory it runs in; it joins no
// job server and no build, and runs no script. Within a script it takes the
// ancestors' locks for held, as a judgement does: waiting for one would never end.
int run_query_tool(build_session& session, const start_up_options& options, build_role role,
                   const inherited_environment& environment) {
    const reporter& report = session.report;
    if (std::strcmp(options.tool, "list") != 0 && !path_exists(database_directory)) {
        report_system_error(report, database_directory, errno, nullptr, log_level::fatal);
        return 1;
    }
    if (role == build_role::member)
        load_ancestor_locks(session.locks, text_of(environment.held_locks));
    const tool_request request{.session = session,
                               .names = options.targets,
                               .null_separated = options.null_separated,
                               .dry_run = options.dry_run,
                               .recursive = options.recursive};
    return run_tool(options.tool, request);
}

}  // namespace

int build_command(reporter& report, int argc, char** argv) {
    build_session session(report);
    const inherited_environment environment = read_inherited_environment();
    start_up_options options;
    switch (process_options(session, argc, argv, options)) {
        case options_outcome::failed:
            return 1;
        case options_outcome::halted:
            return 0;
        case options_outcome::go_on:
            break;
    }
    if (options.directory != nullptr && chdir(options.directory) != 0) {
        report_system_error(report, options.directory, errno, nullptr, log_level::fatal);
        return 1;
    }
    if (!options.parent_fd.empty() &&
        !parse_fd_list(report, options.parent_fd.c_str(), &session.parent_fd, 1)) {
        return 1;
    }
    const build_role role = find_build_role(session, environment);
    if (options.tool != nullptr) return run_query_tool(session, options, role, environment);
    if (role == build_role::leftover && !options.fd_list_from_make) options.fd_list.clear();
    if (!set_up_jobserver(session.jobs, options)) return 1;
    keep_parent_file_from_scripts(session);
    if (options.targets.empty() && report.program != "ombu-always") {
        diagnostic_prefix(report, log_level::fatal) << "No filenames supplied.\n";
        if (report.program == "ombu" && !report.silent) {
            diagnostic_prefix(report, log_level::info)
                << "Name the targets to build, as in: ombu all (ombu --help lists the options)\n";
        }
        return 1;
    }
    // Its build has been told to stop while its script goes on (a script
    // that traps the signal): nothing starts here.
    if (role == build_role::stopping) {
        note_interrupt(SIGTERM);
        die_by_interrupt();
    }
    export_make_level(report);
    if (role == build_role::member) {
        join_watch(session.watch, text_of(environment.watch));
        load_ancestor_locks(session.locks, text_of(environment.held_locks));
        join_progress(session, text_of(environment.progress));
    } else {
        start_watch(session.watch);
        unsetenv(held_locks_variable);  // no lock of another build is held upstream of this one
    }
    session.build_name = join_build(session.watch, text_of(environment.build_name));
    catch_interrupts();
    restore_child_signal();
    if (role != build_role::member) {
        start_progress_display(session, {.term = text_of(environment.term),
                                         .channel = text_of(environment.progress),
                                         .no_status = text_of(environment.no_status)});
    }
    const int status = dispatch(session, options.targets);
    if (status != 0) report_nested_failure(session);
    // The builds nested in this one have ended, or stop now; then every token
    // must be back.
    end_build_watch(session.watch);
    audit_jobserver(session.jobs, interrupt_signal() != 0);
    finish_progress_display(session, interrupt_signal() != 0);
    // Interrupted: the jobs have been stopped and cleaned up; the signal ends
    // the process as it would have without being caught.
    if (interrupt_signal() != 0) {
        // Said once, by the build that was interrupted; its nested builds
        // stop without a word.
        if (role != build_role::member) {
            diagnostic_prefix(report, log_level::error)
                << "Interrupted by " << interrupt_signal_name() << ".\n"
                << std::flush;
        }
        die_by_interrupt();
    }
    return status;
}

}  // namespace ombu
