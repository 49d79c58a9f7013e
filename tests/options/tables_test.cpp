// Tables: what a plain table claims and what only the top table does.
#include <gtest/gtest.h>

#include <vector>

#include "options/option_set.hpp"
#include "options/tesk.hpp"
#include "support/scratch.hpp"

namespace {

using ombu_unit::option_set;

// The nested table has no built-in help or usage, so when it is the processor's own table each of
// these arguments must throw an error naming that argument, print nothing, and leave the processor
// not halted.
TEST(tables, a_plain_table_knows_no_help_or_usage) {
    for (const char* arg : {"--help", "--usage", "-?"}) {
        option_set o;
        std::vector<const char*> args = {arg};
        tesk::arg_processor<std::vector<const char*>::const_iterator> p("prog", &o.nested, &o.files,
                                                                        args.cbegin(), args.cend());
        ombu_unit::captured_stdout out;
        try {
            p.process();
            // This is reached only if process() returned without throwing.
            ADD_FAILURE() << arg << " was accepted";
        } catch (const tesk::error& e) {
            EXPECT_STREQ(e.arg, arg);
        }
        EXPECT_FALSE(p.halted);
        EXPECT_EQ(out.str(), "");
    }
}

}  // namespace
