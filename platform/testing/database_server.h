// The rule for database tests without their server: they skip themselves on
// a developer's machine, but in CI (the environment variable CI set, not
// "false" or "0") they fail, so that a run never passes by skipping them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace bx::testing {

inline bool InCi() {
    const char* ci = std::getenv("CI");
    if (!ci || !*ci) return false;
    const std::string v = ci;
    return v != "0" && v != "false" && v != "FALSE" && v != "False";
}

}  // namespace bx::testing

// Ends the current test because the database server is missing: a failure in
// CI, a skip elsewhere.
#define BX_DATABASE_SERVER_MISSING(reason)                       \
    do {                                                         \
        if (::bx::testing::InCi()) GTEST_FAIL() << (reason);     \
        GTEST_SKIP() << (reason);                                \
    } while (false)
