// Checks on a Status that show its line when they fail.
#ifndef ZORB_TESTS_TOOLS_STATUS_ASSERT_H
#define ZORB_TESTS_TOOLS_STATUS_ASSERT_H

#include <gtest/gtest.h>

#include "status.h"

namespace zorb::tool {

// ASSERT_TRUE(succeeded(call())) prints the failure's line.
inline ::testing::AssertionResult succeeded(const Status &status) {
    if (status)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << status.line();
}

} // namespace zorb::tool

#endif
