// Named definitions: the names they report.
#include <gtest/gtest.h>

#include <vector>

#include "options/tesk.hpp"

namespace {

TEST(named_definitions, letter_only_option_names_stay_valid) {
    // The name reported for a letter-only option is static text: it must not
    // depend on the definition or processor that produced it.
    const char* reported = nullptr;
    {
        const char* value = nullptr;
        tesk::string_definition def{'q', nullptr, "text", nullptr, &value};
        tesk::definition* entries[] = {&def};
        tesk::table_definition table{entries, 1, "T"};
        std::vector<const char*> files, args = {"-q"};
        tesk::arg_processor<std::vector<const char*>::const_iterator> p("prog", &table, &files,
                                                                        args.cbegin(), args.cend());
        try {
            p.process();
        } catch (const tesk::error& e) {
            reported = e.arg;
        }
    }
    ASSERT_NE(reported, nullptr);
    EXPECT_STREQ(reported, "-q");
}

}  // namespace
