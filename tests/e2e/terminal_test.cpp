// What a person at a terminal sees: the status line, the summary and the
// failures listed at the end, through a real pseudo-terminal; and that the
// same builds into a pipe print what they always printed, nothing more.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.hpp"

namespace ombu_test {
namespace {

// A build of 30 targets t1 to t30 gathered by all; those named in failing
// exit with 3.
void write_project(const temp_dir& dir, const std::vector<int>& failing = {}) {
    std::string all = "#!/bin/sh -e\nombu-ifchange";
    for (int i = 1; i <= 30; ++i) {
        const bool fails = std::find(failing.begin(), failing.end(), i) != failing.end();
        write_file(
            dir / ("t" + std::to_string(i) + ".do"),
            fails ? "#!/bin/sh\nexit 3\n" : "#!/bin/sh\necho " + std::to_string(i) + " > $3\n",
            0755);
        all += " t" + std::to_string(i);
    }
    write_file(dir / "all.do", all + "\n", 0755);
}

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The lines the terminal shows scrolling, in order: the status row's
// drawings (each between "ESC 7" and "ESC 8") and the other control
// sequences taken out, line ends made plain.
std::string scrolled_lines(const std::string& screen) {
    std::string text;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        if (screen.compare(i, 2, "\0337") == 0) {
            const auto end = screen.find("\0338", i);
            i = end == std::string::npos ? screen.size() : end + 1;
        } else if (screen[i] == '\033') {
            while (i < screen.size() && !std::isalpha(static_cast<unsigned char>(screen[i]))) ++i;
        } else if (screen[i] != '\r') {
            text += screen[i];
        }
    }
    return text;
}

const std::string status_row = "\033[24;1H\033[2K";

TEST(Terminal, AStatusLineCountsTheWholeBuildAndASummaryEndsIt) {
    temp_dir dir;
    write_project(dir);
    const run_result r = run_in_terminal({"-j2", "all"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The bottom row is kept for the status line and given back at the end.
    EXPECT_TRUE(contains(r.err, "\0337\033[1;23r\0338")) << r.err;
    EXPECT_TRUE(contains(r.err, "\0337\033[r\0338")) << r.err;
    // Finished over known, counting the nested build's jobs, with a running
    // target's name; and the last drawing counts all of them.
    EXPECT_TRUE(contains(r.err, status_row + "[0/31] running ")) << r.err;
    EXPECT_TRUE(contains(r.err, status_row + "[31/31]\0338")) << r.err;
    const std::string lines = scrolled_lines(r.err);
    for (int i = 1; i <= 30; ++i) {
        EXPECT_TRUE(
            contains(lines, "ombu-ifchange[1]: INFO: t" + std::to_string(i) + ": Ombune.\n"))
            << i << lines;
    }
    const std::string tail =
        "ombu: INFO: all: Ombune.\nombu: INFO: 31 targets rebuilt, 0 failed, in ";
    EXPECT_TRUE(contains(lines, tail)) << lines;
    EXPECT_EQ(lines.substr(lines.size() - 4), " s.\n") << lines;

    // Again: only the named target's script runs.
    const run_result again = run_in_terminal({"all"}, dir.path());
    EXPECT_TRUE(contains(scrolled_lines(again.err),
                         "ombu: INFO: all: Ombune.\nombu: INFO: 1 target rebuilt as named, "
                         "nothing else needed rebuilding, in "))
        << again.err;
    // A source: no script at all.
    const run_result none = run_in_terminal({"t1.do"}, dir.path());
    EXPECT_TRUE(contains(scrolled_lines(none.err), "ombu: INFO: Nothing needed rebuilding, in "))
        << none.err;
}

TEST(Terminal, IntoAPipeTheLinesAreThoseOfEveryBuild) {
    temp_dir dir;
    write_project(dir, {7});
    const run_result r = run_command("ombu", {"-j2", "all"}, dir.path());
    EXPECT_EQ(r.status, 1);
    std::string expected;
    for (int i = 1; i <= 30; ++i) {
        if (i != 7) expected += "ombu-ifchange[1]: INFO: t" + std::to_string(i) + ": Ombune.\n";
    }
    expected +=
        "ombu-ifchange[1]: ERROR: t7: Not done.\n"
        "ombu-ifchange[1]: INFO: t7.do: Exited with status 3.\n";
    // The scripts end in any order at -j2, and their builds' lines with them.
    const std::string last =
        "ombu: ERROR: all: Not done.\nombu: INFO: all.do: Exited with status 1.\n";
    ASSERT_GE(r.err.size(), last.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
    EXPECT_EQ(sorted_lines(r.err.substr(0, r.err.size() - last.size())), sorted_lines(expected));
    EXPECT_TRUE(contains(r.err, "t7: Not done.\nombu-ifchange[1]: INFO: t7.do: Exited"));
    EXPECT_EQ(r.out, "");
}

TEST(Terminal, AFailedBuildEndsWithTheScriptsThatFailed) {
    struct case_t {
        const char* what;
        std::vector<std::string> args;
        env_list env;
        bool status_line;
        bool summary;
    } cases[] = {
        {"plain", {"all"}, {}, true, true},
        {"silent", {"-s", "all"}, {}, false, false},
        {"status line turned off", {"all"}, {{"OMBUNOSTATUS", "1"}}, false, true},
        {"turned off by nothing", {"all"}, {{"OMBUNOSTATUS", ""}}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_project(dir, {7, 9});
        write_file(dir / "t9.do", "#!/bin/sh\nkill -9 $$\n", 0755);
        const run_result r = run_in_terminal(c.args, dir.path(), c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(contains(r.err, status_row), c.status_line) << r.err;
        const std::string lines = scrolled_lines(r.err);
        EXPECT_EQ(contains(lines, "ombu: INFO: 28 targets rebuilt, 3 failed, in "), c.summary)
            << lines;
        // The causes, last; not all, whose script failed because they did.
        const std::string failures =
            "ombu: ERROR: t7: Its script failed, exit status 3.\n"
            "ombu: ERROR: t9: Its script failed, signal 9 (Killed).\n";
        ASSERT_GE(lines.size(), failures.size()) << lines;
        EXPECT_EQ(lines.substr(lines.size() - failures.size()), failures) << lines;
    }
}

TEST(Terminal, CtrlCSaysOnceThatTheBuildWasInterrupted) {
    temp_dir dir;
    write_project(dir);
    write_file(dir / "t5.do", "#!/bin/sh\ntouch started\nexec sleep 30\n", 0755);
    const run_result r = run_in_terminal({"-j2", "all"}, dir.path(), {}, "started");
    EXPECT_EQ(r.status, 130) << r.err;
    const std::string lines = scrolled_lines(r.err);
    EXPECT_FALSE(contains(lines, "Not done")) << lines;
    EXPECT_FALSE(contains(lines, "Exited with status")) << lines;
    EXPECT_FALSE(contains(lines, "rebuilt")) << lines;
    const std::string interrupted = "ombu: ERROR: Interrupted by SIGINT.\n";
    ASSERT_GE(lines.size(), interrupted.size());
    EXPECT_EQ(lines.substr(lines.size() - interrupted.size()), interrupted) << lines;
    EXPECT_EQ(lines.find("Interrupted"), lines.rfind("Interrupted")) << lines;
    EXPECT_TRUE(contains(r.err, "\0337\033[r\0338")) << r.err;
    EXPECT_FALSE(exists(dir / "t5"));
}

}  // namespace
}  // namespace ombu_test
