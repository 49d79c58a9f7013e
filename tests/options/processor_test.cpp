// Option processing: how arguments are sorted into options, values and
// non-options, and what each kind of definition does with them.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "options/option_set.hpp"
#include "options/tesk.hpp"
#include "support/scratch.hpp"

namespace {

using ombu_unit::option_set;

struct processing_case {
    std::vector<const char*> args;
    std::string outcome;  // effects that remain, even after an error
    std::string error;    // "<arg>: <message>", empty when nothing is thrown
};

// Names a failing case by its arguments.
void PrintTo(const processing_case& c, std::ostream* os) {
    *os << "args:";
    for (const char* a : c.args)
        *os << ' ' << (a == nullptr ? "(null)" : '"' + std::string(a) + '"');
}

class processing : public testing::TestWithParam<processing_case> {};

TEST_P(processing, has_expected_effects_and_errors) {
    const processing_case& c = GetParam();
    option_set o;
    tesk::arg_processor<const char* const*> p("prog", &o.top, &o.files, c.args.data(),
                                              c.args.data() + c.args.size());
    std::string thrown;
    {
        ombu_unit::captured_stdout help;  // -? and --usage print; the texts are tested elsewhere
        try {
            p.process();
        } catch (const tesk::error& e) {
            thrown = std::string(e.arg) + ": " + e.message;
        }
    }
    EXPECT_EQ(o.outcome(p.halted), c.outcome);
    EXPECT_EQ(thrown, c.error);
}

const processing_case processing_cases[] = {
    // Sorting of arguments.
    {{}, "", ""},
    {{"--", "--", "-x"}, "files=[--][-x]", ""},
    {{"-"}, "", ""},
    {{"a", "-k", "b"}, "k files=[a][b]", ""},
    {{"-k", "", "a"}, "k files=[][a]", ""},
    {{"a", nullptr, "-k"}, "files=[a]", ""},  // a null element ends the sequence
    {{"---x"}, "", "---x: unrecognized option"},
    {{"--directory=x"}, "", "--directory=x: unrecognized option"},
    {{"-kz", "-s"}, "k", "-kz: unrecognized option(s)"},
    {{"-ks", "--keep-going"}, "k s", ""},
    // Values: attached form first, then the letter with the next argument.
    {{"-kj4"}, "k j=4", ""},
    {{"-Ck"}, "C=k", ""},
    {{"-kC", "d", "-s"}, "k s C=d", ""},
    {{"-C", "--", "-k"}, "k C=--", ""},
    {{"--directory", "-k"}, "C=-k", ""},
    {{"-Ca", "--directory", "b"}, "C=b", ""},
    {{"--jobs"}, "", "jobs: missing option argument"},
    {{"-j"}, "", "jobs: missing option argument"},
    {{"-x"}, "", "-x: missing option argument"},
    {{"-xy"}, "x=y", ""},
    // Numbers.
    {{"-jx"}, "", "x: not a number"},
    {{"-j0x10"}, "j=16", ""},
    {{"-j010"}, "j=8", ""},
    {{"--jobs", "4k"}, "", "4k: not a number"},
    {{"--jobs", ""}, "", ": not a number"},
    {{"-j-1"}, "j=" + std::to_string(ULONG_MAX), ""},
    {{"-i-5"}, "i=-5", ""},
    {{"--int", " +7"}, "i=7", ""},
    {{"-i010"}, "i=10", ""},  // base 10: no octal prefix
    {{"-i99999999999999999999999"}, "i=" + std::to_string(LONG_MAX), ""},
    // Boolean words.
    {{"-bon"}, "b=1", ""},
    {{"--bool", "no"}, "b=0", ""},
    {{"-byes", "-b0"}, "b=0", ""},
    {{"-boff", "-btrue"}, "b=1", ""},
    {{"-bOn"}, "", "On: not a boolean"},
    {{"--bool", "TRUE"}, "", "TRUE: not a boolean"},
    // Two values, and lists that accumulate.
    {{"-Pa", "b"}, "P=a,b", ""},
    {{"-P", "a", "b"}, "P=a,b", ""},
    {{"--pair", "a", "b", "-k"}, "k P=a,b", ""},
    {{"--pair", "a"}, "", "pair: missing option argument"},
    {{"-Pa"}, "", "pair: missing option argument"},
    {{"-La", "--list", "b", "-Lc"}, "L=a L=b L=c", ""},
    {{"-Qa", "b", "--pairs", "c", "d"}, "Q=a,b Q=c,d", ""},
    // Nested tables are searched in place; the first claim wins.
    {{"-kn"}, "k n", ""},
    {{"--shadow", "--nested"}, "shadowed-k n", ""},
    // Help and usage halt before the next argument, not within a bundle.
    {{"-?k", "-s"}, "k halted", ""},
    {{"-k?z"}, "k halted", "-k?z: unrecognized option(s)"},
    {{"--usage", "-k", "a"}, "halted", ""},
    {{"a", "--help", "--bogus"}, "files=[a] halted", ""},
    {{"-C", "--help"}, "C=--help", ""},
};

INSTANTIATE_TEST_SUITE_P(cases, processing, testing::ValuesIn(processing_cases));

}  // namespace
