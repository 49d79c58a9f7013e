// The option set that the option-processing tests share: one definition of
// every kind, in a top table with a nested one.
#pragma once

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "options/tesk.hpp"

namespace ombu_unit {

// One definition of every kind, its destinations, and the tables around them.
// outcome() renders everything that was set as one line, so that a case can
// state its whole expected effect.
struct option_set {
    bool k = false, s = false, shadowed_k = false, n = false, b = false;
    unsigned long j = 0;
    long i = 0;
    const char* dir = nullptr;
    const char* x = nullptr;
    const char* first = nullptr;
    const char* second = nullptr;
    std::list<std::string> list;
    std::list<std::pair<std::string, std::string>> pairs;
    std::vector<const char*> files;

    tesk::bool_definition k_def{'k', "keep-going", nullptr, "Keep going.", &k};
    tesk::bool_definition s_def{'s', nullptr, nullptr, nullptr, &s};
    tesk::unsigned_number_definition j_def{'j', "jobs", "number", nullptr, &j, 0};
    tesk::signed_number_definition i_def{'i', "int", "number", nullptr, &i, 10};
    tesk::string_definition dir_def{'C', "directory", "directory", nullptr, &dir};
    tesk::string_definition x_def{'x', nullptr, "text", nullptr, &x};  // letter only
    tesk::bool_string_definition b_def{'b', "bool", "word", nullptr, &b};
    tesk::string_pair_definition pair_def{'P', "pair", "a b", nullptr, &first, &second};
    tesk::string_list_definition list_def{'L', "list", "item", nullptr, &list};
    tesk::string_pair_list_definition pairs_def{'Q', "pairs", "a b", nullptr, &pairs};
    // In a nested table after k: its letter k is never reached.
    tesk::bool_definition shadow_def{'k', "shadow", nullptr, nullptr, &shadowed_k};
    tesk::bool_definition n_def{'n', "nested", nullptr, nullptr, &n};

    tesk::definition* nested_entries[2] = {&shadow_def, &n_def};
    tesk::table_definition nested{nested_entries, 2, "Nested"};
    tesk::definition* top_entries[11] = {&k_def,  &s_def, &j_def,    &i_def,    &dir_def,  &x_def,
                                         &nested, &b_def, &pair_def, &list_def, &pairs_def};
    tesk::top_table_definition top{top_entries, 11, "Main options", "filename(s)"};

    std::string outcome(bool halted) const {
        std::string out;
        auto add = [&out](const std::string& item) { out += (out.empty() ? "" : " ") + item; };
        if (k) add("k");
        if (s) add("s");
        if (shadowed_k) add("shadowed-k");
        if (n) add("n");
        if (j_def.is_set) add("j=" + std::to_string(j));
        if (i_def.is_set) add("i=" + std::to_string(i));
        if (dir != nullptr) add(std::string("C=") + dir);
        if (x != nullptr) add(std::string("x=") + x);
        if (b_def.is_set) add(b ? "b=1" : "b=0");
        if (first != nullptr) add(std::string("P=") + first + "," + second);
        for (const std::string& item : list) add("L=" + item);
        for (const auto& [a, z] : pairs) add("Q=" + a + "," + z);
        if (!files.empty()) {
            std::string text = "files=";
            for (const char* f : files) text += std::string("[") + f + "]";
            add(text);
        }
        if (halted) add("halted");
        return out;
    }
};

}  // namespace ombu_unit
