// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search's soft and hard bounds on one move: over a grid of
// clocks, increments, moves to go and overheads they never pass what the
// clock can give, and they follow the clock as it runs down.
#include <gtest/gtest.h>

#include <algorithm>

#include "time/timeman.h"

namespace {

ClockBudgetInput clock_of(std::int32_t time, std::int32_t inc, std::int32_t moves_to_go, std::int32_t overhead) {
    return ClockBudgetInput{time, inc, 24, false, overhead, moves_to_go};
}

TEST(SelectiveBounds, NeverPastWhatTheClockGives) {
    for (std::int32_t time : {0, 1, 9, 10, 50, 100, 500, 1000, 8000, 60000, 600000, 1000000000})
        for (std::int32_t inc : {0, 10, 80, 1000, 30000})
            for (std::int32_t moves_to_go : {0, 1, 2, 5, 40, 100})
                for (std::int32_t overhead : {0, 10, 100, 5000}) {
                    const SelectiveBounds b = time_management_selective_bounds(clock_of(time, inc, moves_to_go, overhead));
                    const std::int64_t usable = std::max<std::int64_t>(std::int64_t{time} - overhead, 0);
                    SCOPED_TRACE(testing::Message() << "time " << time << " inc " << inc << " movestogo " << moves_to_go
                                                    << " overhead " << overhead);
                    EXPECT_GE(b.soft, 0);
                    EXPECT_LE(b.soft, b.hard);
                    EXPECT_LE(b.hard, usable);
                    if (moves_to_go > 0) {
                        EXPECT_LE(b.hard, usable / moves_to_go);
                    } else {
                        EXPECT_LE(b.hard, usable * 3 / 10);
                    }
                }
}

TEST(SelectiveBounds, FollowTheClock) {
    // More time on the clock, more time for the move; an increment adds to it.
    const SelectiveBounds short_clock = time_management_selective_bounds(clock_of(8000, 80, 0, 0));
    const SelectiveBounds long_clock = time_management_selective_bounds(clock_of(60000, 80, 0, 0));
    const SelectiveBounds with_inc = time_management_selective_bounds(clock_of(8000, 1000, 0, 0));
    EXPECT_LT(short_clock.soft, long_clock.soft);
    EXPECT_LT(short_clock.soft, with_inc.soft);
    EXPECT_GT(short_clock.soft, 0);
    // The last move before a control may take most of what is left.
    const SelectiveBounds last = time_management_selective_bounds(clock_of(10000, 0, 1, 0));
    EXPECT_GE(last.hard, 10000 / 2);
    // An empty clock leaves nothing to spend.
    const SelectiveBounds empty = time_management_selective_bounds(clock_of(5, 0, 0, 0));
    EXPECT_EQ(empty.hard, 0);
}

}  // namespace
