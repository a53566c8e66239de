// Ends a test program at the first test of a suite whose set-up failed. gtest
// would report each of its tests as skipped, which CTest takes for a pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class SuiteSetUpFailure : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& test) override {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (!suite || !suite->ad_hoc_test_result().Failed()) return;
    std::printf("the set-up of %s failed: %s not run\n", test.test_suite_name(), test.name());
    std::fflush(stdout);
    std::_Exit(1);
  }
};

struct Install {
  Install() { ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpFailure); }
} const kInstall;

}  // namespace
