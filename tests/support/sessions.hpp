// A build session of its own for one test: the reporter it speaks through
// and, fresh, what a process of a build knows.
#pragma once

#include "base/diagnostics.hpp"
#include "scheduler/build_session.hpp"

struct test_session {
    test_session() = default;
    test_session(const test_session&) = delete;
    test_session& operator=(const test_session&) = delete;

    ombu::reporter report{"ombu"};
    ombu::build_session session{report};
};
