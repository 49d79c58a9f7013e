#include "runner/launch_job.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "base/directory_tree.hpp"
#include "database/job_seal.hpp"
#include "database/record.hpp"
#include "fingerprint/fingerprint.hpp"
#include "jobserver/jobserver.hpp"
#include "runner/script_environment.hpp"
#include "support/reporters.hpp"
#include "support/scratch.hpp"

namespace ombu {
namespace {

using namespace ombu_unit;

// Writes down everything the script was started with: its arguments, its
// environment exactly as execve passed it (duplicates included), whether the
// output file was still there and which descriptors it holds.
const char* const dump_script =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$0\" \"$1\" \"$2\" \"$3\" > args.txt\n"
    "tr '\\0' '\\n' < /proc/$$/environ > env.txt\n"
    "[ -e \"$3\" ] && echo stale > stale.txt\n"
    "for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink \"$f\")\"; done > fds.txt\n"
    "exit 0\n";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int exit_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool locked_by_someone_else(const std::string& lock_name) {
    const int fd = open(lock_name.c_str(), O_RDONLY);
    const bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

class Launch : public testing::Test {
protected:
    void SetUp() override {
        mkdir(".ombu", 0777);
        // What a build started by a script inherits; its scripts must not see it.
        setenv("OMBUFLAGS", " --ombuparent-fd=99", 1);
        setenv("OMBULOCKS", " 1:2", 1);
        setenv("MAKEFLAGS", "-k", 1);
    }
    void TearDown() override {
        unsetenv("OMBUFLAGS");
        unsetenv("OMBULOCKS");
        unsetenv("MAKEFLAGS");
    }

    // What the test's process hands on to a script.
    launch_context context(const reporter& report) {
        return {.report = report,
                .jobs = jobs_,
                .locks = held_,
                .fingerprints = fingerprints_,
                .watch = watch_};
    }

    // Takes the job's lock and launches it.
    launch_result launch(Job& job, const reporter& report = ombu_report) {
        const auto slash = job.target.rfind('/');
        if (slash != std::string::npos) make_directories(".ombu/" + job.target.substr(0, slash));
        target_lock lock;
        EXPECT_EQ(take_target_lock(
                      report, held_,
                      {.target = job.target, .lock_name = job.lock_name, .exclusive = true}, lock)
                      .status,
                  lock_status::locked);
        lock_id_ = lock.identity();
        captured_log log;
        const launch_result result = launch_job(job, context(report), std::move(lock));
        log_ = log.str();
        return result;
    }

    scratch_directory scratch_;
    build_watch watch_;                     // none: the test is no build's member
    job_server jobs_{ombu_report, watch_};  // no job server unless a test gives one
    held_lock_set held_;                    // none held upstream
    fingerprint_cache fingerprints_;        // what this process looked at
    std::string log_;
    file_identity lock_id_;
};

pid_t pid_of(const Job& job) { return job.running ? job.running->pid : -1; }

TEST_F(Launch, StartsTheScriptWithItsArgumentsEnvironmentAndPendingFile) {
    struct case_t {
        const char* target;
        const char* script;
        std::vector<std::string> arguments;
        std::vector<std::string> records;
    } cases[] = {
        {"hello", "hello.do", {"hello.do", "hello", "", "hello.doing"}, {"f:hello.do"}},
        {"sub/x.o",
         "default.o.do",
         {"default.o.do", "sub/x", ".o", "sub/x.o.doing"},
         {"a:sub/x.o.do", "a:sub/default.o.do", "a:sub/default.do", "a:x.o.do", "f:default.o.do"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        put_file(c.script, dump_script, 0755);
        put_file(std::string(c.target) + ".doing", "stale output");
        Job job(c.target);
        ASSERT_EQ(launch(job), launch_result::launched);
        ASSERT_GT(pid_of(job), 0);
        EXPECT_EQ(exit_status(pid_of(job)), 0);
        EXPECT_EQ(log_, "");

        EXPECT_EQ(job.script, c.script);
        EXPECT_EQ(lines_of(file_text("args.txt")), c.arguments);
        EXPECT_FALSE(std::filesystem::exists("stale.txt")) << "stale output not removed first";

        // Exactly one OMBUFLAGS entry, the new one, last; the held locks before it.
        const auto environment = lines_of(file_text("env.txt"));
        ASSERT_GE(environment.size(), 2u);
        const auto flags_entries =
            std::count_if(environment.begin(), environment.end(),
                          [](const auto& e) { return e.starts_with("OMBUFLAGS="); });
        EXPECT_EQ(flags_entries, 1);
        const std::string& flags = environment.back();
        ASSERT_TRUE(flags.starts_with("OMBUFLAGS= --ombuparent-fd=")) << flags;
        const std::string pending_fd = flags.substr(flags.rfind('=') + 1);
        EXPECT_EQ(flags, ombuflags_entry(context(ombu_report), std::stoi(pending_fd)));
        EXPECT_EQ(environment[environment.size() - 2],
                  held_locks_entry(held_, lock_id_, job.lock_name));
        EXPECT_EQ(std::count(environment.begin(), environment.end(), "MAKEFLAGS=-k"), 1);

        // The script holds the pending file under that number, and no lock.
        const std::string descriptors = file_text("fds.txt");
        EXPECT_NE(
            descriptors.find(pending_fd + " " + scratch_.path() + "/" + job.pending_name + "\n"),
            std::string::npos)
            << descriptors;
        EXPECT_EQ(descriptors.find(".prereqs.lock"), std::string::npos) << descriptors;
        // ... and the launching process does not keep it.
        EXPECT_EQ(fcntl(std::stoi(pending_fd), F_GETFD), -1);

        EXPECT_EQ(record_summary(file_text(job.pending_name)), c.records);
        ASSERT_TRUE(job.running && job.running->lock.held());
        EXPECT_TRUE(locked_by_someone_else(job.lock_name));
    }
}

// The pending file takes records whatever the umask, and the job keeps its
// time just before the start as the launch's moment: the script finds it
// there, and the record of the script is of the file as the launch found it,
// not as this process's cache had it.
TEST_F(Launch, ThePendingFileTakesRecordsAndCarriesTheLaunchMoment) {
    put_file("hello.do", "#!/bin/sh\nstat -c %.9Y .ombu/hello.prereqs.build > seen.txt\n# first\n",
             0755);
    set_mtime("hello.do", 1000000000);
    fingerprints_.lookup("hello.do");
    put_file("hello.do", "#!/bin/sh\nstat -c %.9Y .ombu/hello.prereqs.build > seen.txt\n# again\n",
             0755);
    set_mtime("hello.do", 1000000000);

    const mode_t saved_umask = umask(0277);
    Job job("hello");
    const launch_result result = launch(job);
    umask(saved_umask);
    ASSERT_EQ(result, launch_result::launched);
    EXPECT_EQ(exit_status(pid_of(job)), 0);

    struct stat status;
    ASSERT_EQ(stat(job.pending_name.c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(status.st_mtim.tv_sec, job.launched_at.tv_sec);
    EXPECT_EQ(status.st_mtim.tv_nsec, job.launched_at.tv_nsec);
    char launched[32];
    std::snprintf(launched, sizeof launched, "%lld.%09ld\n",
                  static_cast<long long>(job.launched_at.tv_sec), job.launched_at.tv_nsec);
    EXPECT_EQ(file_text("seen.txt"), launched);

    std::istringstream records(file_text(job.pending_name));
    fingerprint recorded;
    std::string name;
    read_record(records, recorded, name);
    EXPECT_EQ(name, "hello.do");
    EXPECT_TRUE(recorded.hash == make_fingerprint("hello.do").hash);
}

TEST_F(Launch, TracesTheSearchAndTheStart) {
    put_file("hello.do", dump_script, 0755);
    reporter tracing("ombu");
    tracing.debug = tracing.verbose = true;
    jobs_.fds[0] = 3;
    jobs_.fds[1] = 4;
    Job job("hello");
    ASSERT_EQ(launch(job, tracing), launch_result::launched);
    EXPECT_EQ(exit_status(pid_of(job)), 0);
    EXPECT_EQ(log_,
              "ombu: INFO: RECORD-PREREQUISITES: > hello.do<\n"
              "ombu: INFO: spawn: hello.do hello  hello.doing\n");
    const std::string flags = lines_of(file_text("env.txt")).back();
    EXPECT_TRUE(flags.starts_with("OMBUFLAGS= --debug --verbose --ombuparent-fd=")) << flags;
    EXPECT_TRUE(flags.ends_with(" --jobserver-fds=3,4")) << flags;
}

TEST_F(Launch, AScriptThatCannotBeExecutedEndsWith255) {
    struct case_t {
        const char* what;
        std::function<void()> setup;
        const char* message;
    } cases[] = {
        {"no execute permission", [] { put_file("hello.do", dump_script, 0644); },
         "hello.do: Permission denied\n"},
        {"a directory", [] { mkdir("hello.do", 0777); }, "hello.do: Permission denied\n"},
        {"no interpreter", [] { put_file("hello.do", "#!/no/such/shell\n", 0755); },
         "hello.do: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("hello.do");
        c.setup();
        // The child writes its line straight to the standard error descriptor.
        const int saved_stderr = dup(STDERR_FILENO);
        const int child_stderr = open("child-stderr", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(child_stderr, STDERR_FILENO);
        close(child_stderr);
        Job job("hello");
        const launch_result result = launch(job);
        const int status = job.running ? exit_status(pid_of(job)) : -1;
        dup2(saved_stderr, STDERR_FILENO);
        close(saved_stderr);

        ASSERT_EQ(result, launch_result::launched);
        EXPECT_EQ(status, 255);
        EXPECT_EQ(file_text("child-stderr"), c.message);
        // Lock and pending file stay for the scheduler to finish the job.
        EXPECT_TRUE(job.running && job.running->lock.held());
        EXPECT_EQ(access(job.pending_name.c_str(), F_OK), 0);
    }
}

TEST_F(Launch, FailuresBeforeTheStart) {
    struct case_t {
        const char* what;
        std::function<void()> setup;
        const char* log;
    } cases[] = {
        {"pending file cannot be opened", [] { mkdir(".ombu/foo.prereqs.build", 0777); },
         "ombu: ERROR: .ombu/foo.prereqs.build: Is a directory\n"},
        {"no script", [] {},
         "ombu: ERROR: foo: Cannot find .do file to use.\n"
         "ombu: INFO: foo: No file of this name exists either: is the name misspelt?\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_directory scratch;
        mkdir(".ombu", 0777);
        c.setup();
        Job job("foo");
        EXPECT_EQ(launch(job), launch_result::failed);
        EXPECT_EQ(log_, c.log);
        EXPECT_FALSE(job.running);
        // The lock is let go at once: another process may be waiting for it.
        EXPECT_FALSE(locked_by_someone_else(job.lock_name));
    }
    // A failed search leaves no pending file: the name stays no target.
    Job job("foo");
    EXPECT_EQ(launch(job), launch_result::failed);
    EXPECT_NE(access(job.pending_name.c_str(), F_OK), 0);

    // The output of a failed script keeps it, sealed: no job runs on it.
    put_file("foo", "left by a failed script");
    Job again("foo");
    EXPECT_EQ(launch(again), launch_result::failed);
    const int pending = open(again.pending_name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(pending, 0);
    EXPECT_TRUE(parent_job_ended(pending));
    close(pending);
}

}  // namespace
}  // namespace ombu
