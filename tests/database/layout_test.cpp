#include "database/layout.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fingerprint/fingerprint.hpp"
#include "support/scratch.hpp"

namespace ombu {
namespace {

using namespace ombu_unit;

TEST(DatabasePath, ConcatenatesWithoutNormalising) {
    struct case_t {
        const char* target;
        const char* suffix;
        const char* path;
    } cases[] = {
        {"foo", prerequisites_suffix, ".ombu/foo.prereqs"},
        {"foo", pending_suffix, ".ombu/foo.prereqs.build"},
        {"foo", lock_suffix, ".ombu/foo.prereqs.lock"},
        {"foo", prerequisites_ne_suffix, ".ombu/foo.prereqsne"},
        {"foo", pending_ne_suffix, ".ombu/foo.prereqsne.build"},
        {"src/lib/x.o", prerequisites_suffix, ".ombu/src/lib/x.o.prereqs"},
        {"/tmp/out", prerequisites_suffix, ".ombu//tmp/out.prereqs"},
        {"../foo", prerequisites_suffix, ".ombu/../foo.prereqs"},
        {"./foo", lock_suffix, ".ombu/./foo.prereqs.lock"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(database_path(c.target, c.suffix), c.path) << c.target << c.suffix;
    }
}

TEST(IsSourceFile, ExistingNameWithoutDatabaseFiles) {
    fingerprint_cache looks;  // what the tests look at, fresh
    struct case_t {
        const char* what;
        std::function<void()> setup;
        bool source;
    } cases[] = {
        {"missing name", [] {}, false},
        {"plain file", [] { put_file("foo"); }, true},
        {"directory", [] { mkdir("foo", 0777); }, true},
        {"with prerequisites",
         [] {
             put_file("foo");
             put_file(".ombu/foo.prereqs");
         },
         false},
        {"with .prereqsne",
         [] {
             put_file("foo");
             put_file(".ombu/foo.prereqsne");
         },
         false},
        {"with stale pending file",
         [] {
             put_file("foo");
             put_file(".ombu/foo.prereqs.build");
         },
         false},
        {"with .prereqsne.build",
         [] {
             put_file("foo");
             put_file(".ombu/foo.prereqsne.build");
         },
         false},
        {"only the lock file",
         [] {
             put_file("foo");
             put_file(".ombu/foo.prereqs.lock");
         },
         true},
        {"dangling symbolic link", [] { (void)!symlink("nowhere", "foo"); }, false},
        {"link to a file",
         [] {
             put_file("there");
             (void)!symlink("there", "foo");
         },
         true},
        // A database file that is a dangling link does not exist for the test.
        {"database file a dangling link",
         [] {
             put_file("foo");
             mkdir(".ombu", 0777);
             (void)!symlink("no", ".ombu/foo.prereqs");
         },
         true},
    };
    for (const auto& c : cases) {
        scratch_directory scratch;
        looks.clear();
        c.setup();
        EXPECT_EQ(is_source_file(looks, "foo"), c.source) << c.what;
    }
}

TEST(IsSourceFile, NamesInSubdirectories) {
    fingerprint_cache looks;  // what the tests look at, fresh
    scratch_directory scratch;
    looks.clear();
    put_file("src/a.c");
    put_file("src/b.o");
    put_file(".ombu/src/b.o.prereqs");
    EXPECT_TRUE(is_source_file(looks, "src/a.c"));
    EXPECT_FALSE(is_source_file(looks, "src/b.o"));
    EXPECT_FALSE(is_source_file(looks, "./src/b.o"));  // .ombu/./src/b.o.prereqs is the same file
}

// Past a few names in one database directory the directory's listing
// answers for its files: every name gets the answer that its own looks give,
// a database file that is a dangling link included; a database directory
// that does not exist answers for every name below it.
TEST(IsSourceFile, ListedDirectoriesAnswerAsLooksDo) {
    fingerprint_cache looks;  // what the tests look at, fresh
    scratch_directory scratch;
    std::vector<std::string> names;
    const char* suffixes[] = {".prereqs", ".prereqsne", ".prereqs.build", ".prereqsne.build"};
    for (int i = 0; i < 40; ++i) {
        const std::string name = "n" + std::to_string(i);
        put_file(name);
        if (i % 5 < 4) put_file(".ombu/" + name + suffixes[i % 5]);
        names.push_back(name);
    }
    mkdir("sub", 0777);
    for (int i = 0; i < 20; ++i) {
        names.push_back("sub/s" + std::to_string(i));  // no .ombu/sub at all
        put_file(names.back());
    }
    (void)!symlink("nowhere", ".ombu/n4.prereqs");  // n4 had no database file
    (void)!symlink("../n0", ".ombu/n9.prereqsne");  // n9 had one: a link to a file
    std::vector<bool> alone;
    for (const auto& name : names) {
        looks.clear();
        alone.push_back(is_source_file(looks, name));
    }
    looks.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(is_source_file(looks, names[i]), alone[i]) << names[i];
    }
    EXPECT_TRUE(looks.directory(".ombu/").listed);
    EXPECT_TRUE(looks.directory(".ombu/sub/").listed);
    EXPECT_TRUE(alone[4]);
    EXPECT_FALSE(alone[9]);
    EXPECT_TRUE(alone.back());
    looks.clear();
}

// Only a records file that is there and is another file than the one judged
// proves a commit since; a missing one (a commit that failed half way) does not.
TEST(CommittedSince, OnlyANewRecordsFileProvesACommit) {
    struct case_t {
        const char* what;
        bool judged_with_file;
        std::function<void()> since;
        bool committed;
    } cases[] = {
        {"same file", true, [] {}, false},
        {"file removed", true, [] { std::remove(".ombu/t.prereqs"); }, false},
        {"still none", false, [] {}, false},
        {"renamed over", true,
         [] {
             put_file(".ombu/t.prereqs.build");
             std::rename(".ombu/t.prereqs.build", ".ombu/t.prereqs");
         },
         true},
        {"first records", false, [] { put_file(".ombu/t.prereqs"); }, true},
    };
    for (const auto& c : cases) {
        scratch_directory scratch;
        mkdir(".ombu", 0777);
        if (c.judged_with_file) put_file(".ombu/t.prereqs");
        const auto judged = identity_of_name(".ombu/t.prereqs");
        c.since();
        EXPECT_EQ(committed_since(".ombu/t.prereqs", judged), c.committed) << c.what;
    }
}

// After a failed script search the pending file goes only when the name does
// not exist: an output left by a script that failed keeps its name a target.
// The answer kept from before the search goes either way, so that a name
// written by hand afterwards is a source at once.
TEST(ForgetTargetWithoutScript, KeepsThePendingFileOfANameThatExists) {
    fingerprint_cache looks;  // what the tests look at, fresh
    for (bool name_exists : {false, true}) {
        scratch_directory scratch;
        looks.clear();
        put_file(".ombu/n.prereqs.build");
        if (name_exists) put_file("n", "partial");
        EXPECT_EQ(is_source_file(looks, "n"), false);
        forget_target_without_script(looks, "n", ".ombu/n.prereqs.build");
        EXPECT_EQ(access(".ombu/n.prereqs.build", F_OK) == 0, name_exists);
        put_file("n", "by hand");
        EXPECT_EQ(is_source_file(looks, "n"), !name_exists);
    }
}

}  // namespace
}  // namespace ombu
