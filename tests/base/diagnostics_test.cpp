/*
 * Checks the diagnostic helpers' text by swapping std::clog's buffer for a string stream. It also
 * checks that use_line_buffered_log writes standard error one line at a time, using a pipe in
 * place of descriptor 2.
 */
#include "base/diagnostics.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

namespace ombu {
namespace {

TEST(DiagnosticPrefix, WritesProgramTagAndLevel) {
    // The tag shows in brackets only when it is not empty, and an empty program still leaves the
    // colon.
    struct {
        const char* program;
        const char* tag;
        log_level level;
        const char* line;
    } cases[] = {
        {"ombu", "", log_level::fatal, "ombu: FATAL: text\n"},
        {"ombu-ifchange", "1", log_level::info, "ombu-ifchange[1]: INFO: text\n"},
        {"ombu", "007", log_level::warning, "ombu[007]: WARNING: text\n"},
        {"", "", log_level::error, ": ERROR: text\n"},
    };
    std::ostringstream captured;
    // The saved buffer is put back before captured goes out of scope, so clog never points at a
    // destroyed buffer.
    std::streambuf* saved = std::clog.rdbuf(captured.rdbuf());
    for (const auto& c : cases) {
        // Emptied before each case so that one case's line does not carry into the next.
        captured.str("");
        reporter report(c.program);
        report.tag = c.tag;
        diagnostic_prefix(report, c.level) << "text\n";
        EXPECT_EQ(captured.str(), c.line);
    }
    std::clog.rdbuf(saved);
}

// "<subject>: [<what>: ]<system text>", or the system text alone.
TEST(ReportSystemError, JoinsSubjectWhatAndSystemText) {
    std::ostringstream captured;
    std::streambuf* saved = std::clog.rdbuf(captured.rdbuf());
    const reporter report("ombu");
    report_system_error(report, "a/b", ENOENT);
    report_system_error(report, "t", EACCES, "Unable to rename target file");
    // With no subject, the system text alone follows the prefix; the next call passes a null what
    // and the FATAL level.
    report_system_error(report, EIO);
    report_system_error(report, "pipe", EMFILE, nullptr, log_level::fatal);
    std::clog.rdbuf(saved);
    EXPECT_EQ(captured.str(), std::string("ombu: ERROR: a/b: ") + std::strerror(ENOENT) +
                                  "\nombu: ERROR: t: Unable to rename target file: " +
                                  std::strerror(EACCES) + "\nombu: ERROR: " + std::strerror(EIO) +
                                  "\nombu: FATAL: pipe: " + std::strerror(EMFILE) + "\n");
}

// A trace is one INFO line under --debug, nothing otherwise.
TEST(Trace, OnlyUnderDebug) {
    const struct {
        bool debug;
        const char* line;
    } cases[] = {{false, ""}, {true, "ombu: INFO: Procured a job slot.\n"}};
    std::ostringstream captured;
    std::streambuf* saved = std::clog.rdbuf(captured.rdbuf());
    for (const auto& c : cases) {
        captured.str("");
        reporter report("ombu");
        report.debug = c.debug;
        trace(report, "Procured a job slot.");
        EXPECT_EQ(captured.str(), c.line);
    }
    std::clog.rdbuf(saved);
}

// Each line reaches standard error in one write, whatever the pieces it was
// written in; what is left without a line feed goes out at a flush.
TEST(LineBufferedLog, WritesWholeLines) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const int saved_stderr = dup(STDERR_FILENO);
    // Standard error now writes into the pipe, and saved_stderr keeps the earlier descriptor to
    // restore.
    dup2(pipe_fds[1], STDERR_FILENO);
    std::streambuf* saved = std::clog.rdbuf();
    use_line_buffered_log();
    std::clog << "first" << ' ' << 1 << '\n' << "second";
    char text[64] = {};
    // This read blocks until something is written, and it returns only "first 1\n" because
    // "second" has no line feed yet.
    const ssize_t first = read(pipe_fds[0], text, sizeof text);
    std::clog << " line\n"
              << "tail" << std::flush;
    std::clog.rdbuf(saved);
    dup2(saved_stderr, STDERR_FILENO);
    close(saved_stderr);
    // Both write ends are now closed: descriptor 2 by the dup2 above, and the pipe's own here. So
    // the loop below meets end of file after "tail".
    close(pipe_fds[1]);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(first)), "first 1\n");
    std::string rest;
    for (ssize_t n; (n = read(pipe_fds[0], text, sizeof text)) > 0;) {
        rest.append(text, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    EXPECT_EQ(rest, "second line\ntail");
}

}  // namespace
}  // namespace ombu
