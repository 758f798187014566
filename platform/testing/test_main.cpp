/*
 * Runs the tests inside a sandbox and passes on their result code.
 */
#include <gtest/gtest.h>

#include "platform/testing/sandbox.h"

int main(int argc, char** argv) {
    bx::testing::EnterSandbox();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    bx::testing::LeaveSandbox();
    return rc;
}
