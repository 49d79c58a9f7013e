// What value definitions keep of the arguments they are given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/option_set.hpp"
#include "options/tesk.hpp"

namespace {

using ombu_unit::option_set;

TEST(value_definitions, point_into_the_arguments_except_lists_which_copy) {
    option_set o;
    char dir[] = "out";
    char item[] = "item";
    // dir and item are writable arrays. Changing item after processing shows that the list keeps
    // its own copy, while the string value and the file still point into the arguments.
    std::vector<const char*> args = {"-C", dir, "-L", item, "file"};
    tesk::arg_processor<std::vector<const char*>::const_iterator> p("prog", &o.top, &o.files,
                                                                    args.cbegin(), args.cend());
    p.process();
    // This compares pointers, not text.
    EXPECT_EQ(o.dir, dir);
    EXPECT_EQ(o.files.at(0), args[4]);
    item[0] = 'X';
    EXPECT_EQ(o.list.front(), "item");
}

}  // namespace
