#pragma once

// A suite whose SetUpTestSuite failed has its tests marked skipped by Google Test, and CTest
// reports a skipped test as not run, not as failed: a fixture that cannot build its database
// would hide every test it holds. This listener ends the program as failed before the first of
// those tests is reported skipped.

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace vesk::test {

class SuiteSetUpFailure : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& test) override {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (!suite || !suite->ad_hoc_test_result().Failed())
            return;
        std::printf("[  FAILED  ] %s.%s: the set-up of its suite failed (above)\n", test.test_suite_name(),
                    test.name());
        std::fflush(stdout);
        std::_Exit(1);
    }
};

// Appended after the result printer, so that the set-up's failure is printed first.
inline void endOnSuiteSetUpFailure() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpFailure);
}

} // namespace vesk::test
