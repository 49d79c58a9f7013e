// The query tools (ombu -t TOOL) on one small built tree, and ombu-always:
// what each tool prints, that outdated lists what a build then runs, that
// clean leaves a tree that builds from scratch and touches nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.hpp"

namespace ombu_test {
namespace {

run_result ombu(const std::vector<std::string>& args, const std::string& dir) {
    return ombu_guarded(args, dir);
}

std::set<std::string> lines_of(const std::string& text, char separator = '\n') {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line, separator);) lines.insert(line);
    return lines;
}

std::set<std::string> rebuilt(const run_result& r) {
    const auto targets = rebuilt_targets(r.err);
    return {targets.begin(), targets.end()};
}

// all needs sub/a.o and "b c.o", each made by default.o.do from its .c file.
const std::vector<std::pair<std::string, std::string>> sources{
    {"all.do", "#!/bin/sh -e\nombu-ifchange sub/a.o 'b c.o'\ncat sub/a.o 'b c.o' > \"$3\"\n"},
    {"default.o.do", "#!/bin/sh -e\nombu-ifchange \"$1.c\"\ncat \"$1.c\" > \"$3\"\n"},
    {"sub/a.c", "A\n"},
    {"b c.c", "B\n"},
};

void write_fixture(const std::string& root) {
    for (const auto& [name, text] : sources) {
        write_file(root + "/" + name, text, name.ends_with(".do") ? 0755 : 0644);
        set_edited_ago(root + "/" + name, 100);
    }
}

// Times and hashes as prereqs prints them, made the same for comparison.
std::string without_times(const std::string& text) {
    static const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [-+]\d{4} [0-9a-f]{12})");
    return std::regex_replace(text, time, "T H");
}

struct query_case {
    std::vector<std::string> args;
    std::string out;
    int status;
    std::string err;  // a part of standard error; "" wants it empty
};

// The fixture built, plus two records files written by hand: one damaged on
// its second line, one of a name holding a line feed.
TEST(Tools, AnswerEachQueryOnABuiltTree) {
    temp_dir dir;
    write_fixture(dir.path());
    ASSERT_EQ(ombu({"-s", "all"}, dir.path()).status, 0);
    write_file(dir / ".ombu/broken.prereqs", "aghost\n x\n");
    write_file(dir / "broken", "");
    write_file(dir / ".ombu/n\nl.prereqs", "");
    write_file(dir / "n\nl", "");
    const std::string every = "all\nb c.o\nbroken\nn\nl\nsub/a.o\n";
    const std::string damaged = "ombu: ERROR: .ombu/broken.prereqs:2: Damaged record.\n";
    const query_case cases[] = {
        {{"-t", "targets"}, every, 0, ""},
        {{"-t", "targets", "-0"}, std::string("all\0b c.o\0broken\0n\nl\0sub/a.o\0", 29), 0, ""},
        {{"-C", "sub", "-t", "targets"}, "", 1, "ombu: FATAL: .ombu: No such file or directory\n"},
        {{"-t", "sources"}, "all.do\nb c.c\ndefault.o.do\nsub/a.c\n", 1, damaged},
        {{"-t", "outdated"}, "broken\n", 1, ""},
        {{"-t", "outdated", "all", "sub/a.o"}, "", 0, ""},
        {{"-t", "why", "all", "broken"},
         "all is up to date.\nbroken needs rebuilding because its records cannot be read.\n",
         1,
         damaged},
        {{"-t", "why", "nothere", "sub/a.o"},
         "sub/a.o is up to date.\n",
         1,
         "ombu: ERROR: nothere: No records: not built here.\n"},
        {{"-t", "script", "sub/a.o"},
         "  sub/a.o.do\n  sub/default.o.do\n  sub/default.do\n  a.o.do\n* default.o.do\n",
         0,
         ""},
        {{"-t", "script", "all", "x"}, "all:\n* all.do\nx:\n  x.do\n  default.do\n", 1, ""},
        {{"-t", "prereqs", "b c.o"},
         "absent - - b c.o.do\nfile T H default.o.do\nfile T H b c.c\n",
         0,
         ""},
        {{"-t", "prereqs", "-r", "all"},
         "file T H all.do\n"
         "file T H sub/a.o\n"
         "  absent - - sub/a.o.do\n  absent - - sub/default.o.do\n  absent - - sub/default.do\n"
         "  absent - - a.o.do\n  file T H default.o.do\n  file T H sub/a.c\n"
         "file T H b c.o\n"
         "  absent - - b c.o.do\n  file T H default.o.do\n  file T H b c.c\n",
         0,
         ""},
        {{"-t", "prereqs", "broken", "nothere"},
         "absent - - ghost\n",
         1,
         damaged + "ombu: ERROR: nothere: No records: not built here.\n"},
        {{"-t", "frob"},
         "",
         1,
         "ombu: FATAL: frob: Unknown tool; the tools are list, targets, sources, outdated, why, "
         "script, prereqs, clean.\n"},
        {{"-t", "why"}, "", 1, "ombu: FATAL: No filenames supplied.\n"},
        {{"-n", "all"}, "", 1, "ombu: FATAL: -n: Only with -t TOOL.\n"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& arg : c.args) line += arg + " ";
        SCOPED_TRACE(line);
        const run_result r = ombu(c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(without_times(r.out), c.out);
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        }
    }
    // The short hash is the record's own.
    const run_result hashed = run_command("cubehash", {"b c.c"}, dir.path());
    EXPECT_TRUE(contains(ombu({"-t", "prereqs", "b c.o"}, dir.path()).out,
                         " " + hashed.out.substr(1, 12) + " b c.c\n"));
    // The other build commands have no tools.
    EXPECT_EQ(run_command("ombu-ifchange", {"-t", "targets"}, dir.path()).status, 1);
    // Nothing was built or changed.
    EXPECT_FALSE(exists(dir / ".ombu/broken.prereqs.build"));
    EXPECT_EQ(read_file(dir / ".ombu/broken.prereqs"), "aghost\n x\n");
}

// A records file that cannot be read is reported with the system's reason,
// not as a damaged record (here it is a directory: the first read fails).
TEST(Tools, ARecordsFileThatCannotBeReadSaysWhy) {
    temp_dir dir;
    std::filesystem::create_directories(dir / ".ombu/d.prereqs");
    write_file(dir / "d", "");
    const run_result r = ombu({"-t", "prereqs", "d"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ombu: ERROR: .ombu/d.prereqs: Is a directory\n");
}

struct edit_case {
    const char* what;
    std::string edit;                // shell words run in the tree
    std::set<std::string> outdated;  // what ombu -t outdated lists then
};

// outdated lists exactly what a build then runs (all, named to ombu, runs
// whatever its state).
TEST(Tools, OutdatedListsWhatTheBuildThenRuns) {
    const edit_case cases[] = {
        {"nothing changed", "true", {}},
        {"a source edited", "echo A2 > sub/a.c", {"all", "sub/a.o"}},
        {"a source saved again unchanged", "touch sub/a.c", {}},
        {"the shared script edited", "echo '# new' >> default.o.do", {"all", "sub/a.o", "b c.o"}},
        {"a target deleted", "rm 'b c.o'", {"all", "b c.o"}},
        {"a more specific script added", "cp default.o.do sub/default.o.do", {"all", "sub/a.o"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_fixture(dir.path());
        ASSERT_EQ(ombu({"all"}, dir.path()).status, 0);
        ASSERT_EQ(run_shell(c.edit, dir.path()).status, 0);
        const run_result listed = ombu({"-t", "outdated", "-0"}, dir.path());
        EXPECT_EQ(listed.status, c.outdated.empty() ? 0 : 1);
        EXPECT_EQ(lines_of(listed.out, '\0'), c.outdated);
        std::set<std::string> expected = c.outdated;
        expected.insert("all");
        EXPECT_EQ(rebuilt(ombu({"all"}, dir.path())), expected);
        EXPECT_EQ(ombu({"-t", "outdated"}, dir.path()).out, "");
    }
}

TEST(Tools, WhyGivesTheReasonsOfABuild) {
    temp_dir dir;
    write_fixture(dir.path());
    ASSERT_EQ(ombu({"-s", "all"}, dir.path()).status, 0);
    write_file(dir / "sub/a.c", "A2\n");
    ASSERT_EQ(run_shell("rm 'b c.o'", dir.path()).status, 0);
    const run_result r = ombu({"-t", "why", "all"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const auto lines = lines_of(r.out);
    EXPECT_EQ(lines.size(), 4u) << r.out;
    EXPECT_TRUE(contains(r.out, "sub/a.o needs rebuilding because sub/a.c has changed hash value"));
    EXPECT_TRUE(contains(r.out, "b c.o needs rebuilding because it does not exist.\n"));
    EXPECT_TRUE(contains(r.out, "all needs rebuilding because sub/a.o is out of date.\n"));
    EXPECT_TRUE(contains(r.out, "all needs rebuilding because b c.o is out of date.\n"));
}

TEST(Tools, CleanLeavesATreeThatBuildsFromScratch) {
    temp_dir dir;
    write_fixture(dir.path());
    ASSERT_EQ(ombu({"-s", "all"}, dir.path()).status, 0);
    write_file(dir / "sub/a.o.doing", "left over");
    const std::set<std::string> removed{
        "all",           ".ombu/all.prereqs",    "b c.o", ".ombu/b c.o.prereqs", "sub/a.o",
        "sub/a.o.doing", ".ombu/sub/a.o.prereqs"};

    // -n prints what clean then removes, and removes nothing.
    run_result r = ombu({"-t", "clean", "-n"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines_of(r.out), removed);
    EXPECT_TRUE(exists(dir / "all") && exists(dir / ".ombu/all.prereqs"));

    // By name: the target and what its records reach, not its users.
    r = ombu({"-t", "clean", "sub/a.o", "b c.c"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.out),
              (std::set<std::string>{"sub/a.o", "sub/a.o.doing", ".ombu/sub/a.o.prereqs"}));
    EXPECT_EQ(r.err, "ombu: WARNING: b c.c: Not a built target; left alone.\n");
    EXPECT_TRUE(exists(dir / "all"));

    r = ombu({"-t", "clean", "-0"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines_of(r.out, '\0'),
              (std::set<std::string>{"all", ".ombu/all.prereqs", "b c.o", ".ombu/b c.o.prereqs"}));
    EXPECT_EQ(ombu({"-t", "targets"}, dir.path()).out, "");
    for (const auto& [name, text] : sources) EXPECT_EQ(read_file(dir / name), text) << name;

    EXPECT_EQ(rebuilt(ombu({"all"}, dir.path())),
              (std::set<std::string>{"all", "sub/a.o", "b c.o"}));
    EXPECT_EQ(read_file(dir / "all"), "A\nB\n");
}

// Nothing outside the tree cleaned: names with "..", directories that a
// symbolic link leads out of, and a target that is itself a link, removed as
// a link.
TEST(Tools, CleanStaysInsideTheTree) {
    temp_dir dir;
    const std::string tree = dir / "tree";
    write_file(dir / "outside/file", "keep");
    write_file(dir / "up", "keep");
    write_file(tree + "/lnk.do", "#!/bin/sh\nln -s ../outside/file \"$3\"\n", 0755);
    ASSERT_EQ(ombu({"-s", "lnk"}, tree).status, 0);
    ASSERT_EQ(symlink("../outside", (tree + "/away").c_str()), 0);
    write_file(tree + "/.ombu/away/file.prereqs", "");
    write_file(tree + "/up.prereqs", "");  // the records of "../up"

    run_result r = ombu({"-t", "clean", "../up"}, tree);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ombu: WARNING: ../up: Outside the tree cleaned; left alone.\n");

    r = ombu({"-t", "clean"}, tree);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "lnk\n.ombu/lnk.prereqs\n");
    EXPECT_EQ(r.err, "ombu: WARNING: away/file: Outside the tree cleaned; left alone.\n");
    EXPECT_EQ(read_file(dir / "outside/file"), "keep");
    EXPECT_EQ(read_file(dir / "up"), "keep");
    EXPECT_FALSE(exists(tree + "/lnk"));
}

// A running build holds its target's lock: clean leaves that target alone at
// once, and outdated waits for the build rather than reading half-written
// records, then ends.
TEST(Tools, ABuildRunningBesideThem) {
    temp_dir dir;
    write_fixture(dir.path());
    write_file(dir / "slow.do",
               "#!/bin/sh\ntouch started\n" + wait_for("go") + "\necho s > \"$3\"\n", 0755);
    write_file(dir / "go", "");
    ASSERT_EQ(ombu({"-s", "all", "slow"}, dir.path()).status, 0);
    std::remove((dir / "started").c_str());
    std::remove((dir / "go").c_str());
    const run_result r = guarded("ombu -s slow & " + wait_for("started") +
                                     "\n"
                                     "ombu -t clean slow; echo \"clean $?\"\n"
                                     "{ ombu -t outdated slow; echo \"outdated $?\"; } &\n"
                                     "sleep 0.3; touch go; wait",
                                 dir.path());
    EXPECT_TRUE(contains(r.out, "clean 1\n")) << r.out;
    EXPECT_TRUE(contains(r.err, "ombu: WARNING: slow: Being built; left alone.\n")) << r.err;
    EXPECT_TRUE(contains(r.out, "outdated 0\n")) << r.out;
    EXPECT_EQ(read_file(dir / "slow"), "s\n");
}

// version rebuilt in every build, once however many targets ask for it; its
// users only when what it wrote changed.
TEST(Always, AVersionStampRerunsEveryBuildItsUsersOnlyOnChange) {
    temp_dir dir;
    write_file(dir / "version.do", "#!/bin/sh -e\nombu-always\ncat VERSION > \"$3\"\n", 0755);
    write_file(dir / "default.use.do",
               "#!/bin/sh -e\nombu-ifchange version\ncat version > \"$3\"\n", 0755);
    write_file(dir / "all.do", "#!/bin/sh -e\nombu-ifchange one.use two.use version\n", 0755);
    write_file(dir / "VERSION", "1\n");
    set_edited_ago(dir / "VERSION", 100);
    const auto runs = [&] { return rebuilt_targets(ombu({"all"}, dir.path()).err); };
    const auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(runs()), (std::vector<std::string>{"all", "one.use", "two.use", "version"}));
    EXPECT_EQ(sorted(runs()), (std::vector<std::string>{"all", "version"}));
    EXPECT_EQ(lines_of(ombu({"-t", "outdated"}, dir.path()).out),
              (std::set<std::string>{"all", "one.use", "two.use", "version"}));
    EXPECT_EQ(ombu({"-t", "why", "version"}, dir.path()).out,
              "version needs rebuilding because it is rebuilt in every build.\n");
    write_file(dir / "VERSION", "2\n");
    EXPECT_EQ(sorted(runs()), (std::vector<std::string>{"all", "one.use", "two.use", "version"}));
    EXPECT_EQ(read_file(dir / "two.use"), "2\n");
    // ombu-ifchange from a shell is a build of its own.
    EXPECT_EQ(rebuilt_targets(run_command("ombu-ifchange", {"one.use"}, dir.path()).err),
              std::vector<std::string>{"version"});
}

TEST(Always, OutsideAScriptOrWithNamesItFails) {
    temp_dir dir;
    run_result r = run_command("ombu-always", {}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ombu-always: ERROR: Not invoked within a .do script.\n");
    write_file(dir / "x.do", "#!/bin/sh\nombu-always y\n", 0755);
    r = ombu({"x"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "ombu-always[1]: ERROR: y: ombu-always takes no filenames.\n"))
        << r.err;
}

}  // namespace
}  // namespace ombu_test
