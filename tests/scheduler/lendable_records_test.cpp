#include "scheduler/lendable_records.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/file_identity.hpp"
#include "locking/held_locks.hpp"
#include "support/scratch.hpp"
#include "support/sessions.hpp"

namespace ombu {
namespace {

using namespace ombu_unit;

// Makes the process a script's command of the job whose lock is lock_name.
void run_under_job(held_lock_set& held, const std::string& lock_name) {
    const std::string entry = held_locks_entry(held, file_identity{}, lock_name);
    setenv(held_locks_variable, entry.substr(entry.find('=') + 1).c_str(), 1);
    load_ancestor_locks(held, std::getenv(held_locks_variable));
}

void leave_job(held_lock_set& held) {
    unsetenv(held_locks_variable);
    held = {};
}

// Of the job's previous records, only regular files recorded in a second
// earlier than the file's lend; none when the job's database is another
// directory's, whose names mean other files, or when the file is damaged.
TEST(LendableRecords, OnlyRecordsTrustedByTimeOfThisDirectorysJob) {
    const std::string hash(64, 'a');
    const std::string records = "f" + hash + " 3e8 old\n" +    // 1000: trusted
                                "f" + hash + " 1388 same\n" +  // 5000: the file's second
                                "d3e8 dir\nanone\n";
    struct case_t {
        const char* what;
        std::string lock_name;
        std::string file;
        std::size_t lent;
    } cases[] = {
        {"this directory's job", ".ombu/t.prereqs.lock", records, 1},
        {"a target in a subdirectory", ".ombu/sub/t.prereqs.lock", records, 1},
        {"another directory's job", "elsewhere/.ombu/t.prereqs.lock", records, 0},
        {"a damaged file", ".ombu/t.prereqs.lock", records + " damaged\n", 0},
    };
    test_session s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_directory scratch;
        const std::string target = c.lock_name.substr(0, c.lock_name.size() - 5);
        const std::string file = c.lock_name.starts_with("elsewhere/") ? ".ombu/t.prereqs" : target;
        put_file(file, c.file);
        set_mtime(file, 5000);
        if (c.lock_name.starts_with("elsewhere/")) put_file("elsewhere/.ombu/t.prereqs", c.file);
        run_under_job(s.session.locks, c.lock_name);
        const lendable_records lendable = lendable_records_of_job(s.session);
        EXPECT_EQ(lendable.records.size(), c.lent);
        if (c.lent == 1) {
            EXPECT_EQ(lendable.written_at, 5000);
            EXPECT_EQ(lendable.records.count("old"), 1U);
        }
        leave_job(s.session.locks);
    }
    EXPECT_TRUE(lendable_records_of_job(s.session).records.empty());  // outside a script
}

}  // namespace
}  // namespace ombu
