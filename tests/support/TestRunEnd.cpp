// A run whose every test was skipped says so in a line of its own, which CTest reads as
// "skipped". GoogleTest's own "[  SKIPPED ]" cannot serve: CTest runs a whole suite in one
// process, and that mark is printed when one test of the suite skips and the others pass or fail.
#include <cstdio>

#include <gtest/gtest.h>

namespace {

class EveryTestSkippedNote : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        if (unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count() &&
            unit.failed_test_count() == 0 && !unit.ad_hoc_test_result().Failed()) {
            std::printf("Every test of this run was skipped\n");
            std::fflush(stdout);
        }
    }
};

const bool kNoteAdded = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EveryTestSkippedNote);
    return true;
}();

}  // namespace
