// The timers behind the modules' clocks: a one-shot timer runs once and is gone before its
// function runs, a repeating one runs until withdrawn, and a withdrawn one never runs. A timer due
// later serves as the barrier that shows an earlier one did not run.
#include "foundation/MTTimerTable.h"

#include <gtest/gtest.h>

#include <vector>

#include "FoundationTestSupport.h"

namespace {

TEST(MTTimerTable, AOneShotTimerIsGoneBeforeItsFunctionRunsWhichMayArmTheNext) {
    ensureTestApp();
    MTTimerTable table;
    std::vector<int> runs;
    MTTimerTable::Id first = 0;
    MTTimerTable::Id second = 0;
    first = table.start(0, false, Qt::PreciseTimer, [&] {
        runs.push_back(1);
        EXPECT_FALSE(table.isArmed(first));
        second = table.start(0, false, Qt::PreciseTimer, [&] { runs.push_back(2); });
    });
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(table.isArmed(first));
    ASSERT_TRUE(tvtest::waitFor([&] { return runs.size() == 2; }));
    EXPECT_EQ(runs, (std::vector<int>{1, 2}));
    EXPECT_NE(second, first);
    EXPECT_FALSE(table.isArmed(second));
}

TEST(MTTimerTable, WithdrawnTimersNeverRunAndARepeatingOneRunsUntilWithdrawn) {
    ensureTestApp();
    MTTimerTable table;
    int withdrawnRuns = 0;
    int repeats = 0;
    bool barrier = false;
    const MTTimerTable::Id withdrawn = table.start(0, false, Qt::PreciseTimer, [&] { ++withdrawnRuns; });
    MTTimerTable::Id repeating = 0;
    repeating = table.start(1, true, Qt::PreciseTimer, [&] {
        if (++repeats == 3) {
            table.cancel(repeating);
            // Due after anything the withdrawn timers would still have run.
            table.start(20, false, Qt::PreciseTimer, [&] { barrier = true; });
        }
    });
    table.cancel(withdrawn);
    table.cancel(withdrawn);  // again: ignored
    EXPECT_FALSE(table.isArmed(withdrawn));
    ASSERT_TRUE(tvtest::waitFor([&] { return barrier; }));
    EXPECT_EQ(withdrawnRuns, 0);
    EXPECT_EQ(repeats, 3);
    EXPECT_FALSE(table.isArmed(repeating));
}

TEST(MTTimerTable, TimersStillArmedWhenTheTableEndsNeverRun) {
    ensureTestApp();
    int runs = 0;
    bool barrier = false;
    MTTimerTable outer;
    {
        MTTimerTable table;
        table.start(0, false, Qt::PreciseTimer, [&] { ++runs; });
        table.start(0, true, Qt::PreciseTimer, [&] { ++runs; });
    }
    outer.start(20, false, Qt::PreciseTimer, [&] { barrier = true; });
    ASSERT_TRUE(tvtest::waitFor([&] { return barrier; }));
    EXPECT_EQ(runs, 0);
}

}  // namespace
