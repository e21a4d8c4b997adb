// SPDX-License-Identifier: GPL-3.0-or-later
// The time budget of one move, computed from the clock of the side to move.
#include <gtest/gtest.h>

#include "time/timeman.h"

namespace {

int draws = 0;
int drawn_value = 0;
int fixed_draw() {
    ++draws;
    return drawn_value;
}

struct BudgetCase {
    const char* what;
    ClockBudgetInput input;
    int draw;
    std::int32_t budget;
};

TEST(TimeBudget, FollowsDivisorsIncrementOverheadAndJitter) {
    const BudgetCase cases[] = {
        // Starting position, one minute, no increment: base 60000 / 50 = 1200.
        {"one minute, lowest draw", {60000, 0, 24, false, 0}, 0, 1190 + 11 * 20},
        {"one minute, highest draw", {60000, 0, 24, false, 0}, 39, 1190 - 11 * 19},
        {"one minute, middle draw", {60000, 0, 24, false, 0}, 20, 1190},
        {"draw is taken mod 40", {60000, 0, 24, false, 0}, 41, 1190 + 11 * 19},
        {"pondering lowers the divisor to 40", {60000, 0, 24, true, 0}, 0, 1490 + 14 * 20},
        {"pondering, highest draw", {60000, 0, 24, true, 0}, 39, 1490 - 14 * 19},
        // Phase boundaries: 30 below 7, 40 from 7 to 18, 50 from 19.
        {"phase 6: divisor 30", {60000, 0, 6, false, 0}, 20, 1990},
        {"phase 7: divisor 40", {60000, 0, 7, false, 0}, 20, 1490},
        {"phase 18: divisor 40", {60000, 0, 18, false, 0}, 20, 1490},
        {"phase 19: divisor 50", {60000, 0, 19, false, 0}, 20, 1190},
        // Increments: 5 off the divisor from 51, 5 more from 251; the increment is added.
        {"increment 50 keeps the divisor", {60000, 50, 24, false, 0}, 20, 1200 + 50 - 10},
        {"increment 51: divisor 45", {60000, 51, 24, false, 0}, 20, 1333 + 51 - 10},
        {"increment 250: divisor 45", {60000, 250, 24, false, 0}, 20, 1333 + 250 - 10},
        {"increment 251: divisor 40", {60000, 251, 24, false, 0}, 20, 1500 + 251 - 10},
        {"everything off: divisor 10", {60000, 1000, 3, true, 0}, 20, 6000 + 1000 - 10},
        // The overhead comes off the base before the jitter.
        {"overhead 200", {60000, 0, 24, false, 200}, 0, 990 + 9 * 20},
        {"overhead eats the budget", {60000, 0, 24, false, 50000}, 0, (1200 - 50000 - 10) + (-48810 / 100) * 20},
        // Truncating divisions, also of negative values.
        {"small base", {1000, 0, 24, false, 0}, 0, 10},
        {"base below ten", {450, 0, 24, false, 0}, 0, -1},
        {"negative base", {60000, 0, 24, false, 1500}, 39, -310 + (-3) * -19},
        // Mostly increment: half of it.
        {"increment equal to the clock", {100, 100, 24, false, 0}, 0, 50},
        {"increment half the clock", {10000, 5000, 24, false, 0}, 0, 2500},
    };
    for (const BudgetCase& c : cases) {
        drawn_value = c.draw;
        EXPECT_EQ(time_management_budget(c.input, fixed_draw), c.budget) << c.what;
    }
}

TEST(TimeBudget, NearlyEmptyClockHasNoBudget) {
    EXPECT_EQ(time_management_budget({30, 10, 24, false, 0}, fixed_draw), NO_BUDGET);
    EXPECT_EQ(time_management_budget({49, 0, 24, false, 0}, fixed_draw), NO_BUDGET);
    EXPECT_EQ(time_management_budget({-500, 100, 24, false, 0}, fixed_draw), NO_BUDGET);
    drawn_value = 0;
    EXPECT_EQ(time_management_budget({50, 0, 24, false, 0}, fixed_draw), -9);
}

// The increment arrives only after the move, so a budget of half the
// increment may not exceed half of what the clock holds after the overhead.
TEST(TimeBudget, IncrementBudgetNeverOutrunsTheClock) {
    EXPECT_EQ(time_management_budget({100, 1000, 24, false, 0}, fixed_draw), 50);
    EXPECT_EQ(time_management_budget({0, 100, 24, false, 0}, fixed_draw), 0);
    EXPECT_EQ(time_management_budget({1000, 1000, 24, false, 300}, fixed_draw), 350);
    EXPECT_EQ(time_management_budget({1000, 1000, 24, false, 1000}, fixed_draw), 0);
    EXPECT_EQ(time_management_budget({2000, 1000, 24, false, 100}, fixed_draw), 500);
}

TEST(TimeBudget, DrawsRandomOnlyForTheDividedClock) {
    draws = 0;
    time_management_budget({30, 10, 24, false, 0}, fixed_draw);
    time_management_budget({100, 100, 24, false, 0}, fixed_draw);
    EXPECT_EQ(draws, 0);
    time_management_budget({60000, 0, 24, false, 0}, fixed_draw);
    EXPECT_EQ(draws, 1);
}

TEST(TimeBudget, OverheadSetterChecksItsRange) {
    time_management_set_overhead(0);
    EXPECT_EQ(configured_overhead.load(), 0);
    time_management_set_overhead(50000);
    EXPECT_EQ(configured_overhead.load(), 50000);
    time_management_set_overhead(0);
    EXPECT_EXIT(time_management_set_overhead(50001), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(time_management_set_overhead(-1), ::testing::ExitedWithCode(1), "");
}

}  // namespace

namespace {

// With N moves to the next control a move never gets more than what is left
// after the overhead divided by N, whatever the draw, and it gets about one
// share of it (less the overhead of the move): neither the period saved up
// nor the clock run out.
TEST(TimeBudget, MovesToGoBoundsTheBudgetByTheShare) {
    struct Case {
        ClockBudgetInput input;
        std::int32_t share;
    } cases[] = {
        {{1000, 0, 24, false, 0, 5}, 200},    {{1000, 0, 24, true, 0, 5}, 200},        {{1000, 0, 24, false, 100, 5}, 180},
        {{60000, 0, 24, false, 0, 40}, 1500}, {{60000, 0, 24, false, 0, 1}, 60000},    {{300, 0, 24, false, 0, 2}, 150},
        {{100, 100, 24, false, 0, 4}, 25},    {{30000, 2000, 24, false, 0, 10}, 3000}, {{60000, 0, 24, false, 0, 100}, 600},
    };
    for (const Case& c : cases) {
        for (int draw : {0, 20, 39}) {
            drawn_value = draw;
            const std::int32_t budget = time_management_budget(c.input, fixed_draw);
            EXPECT_LE(budget, c.share) << c.input.time << " movestogo " << c.input.moves_to_go << " draw " << draw;
            const std::int32_t about_one_share = (c.input.time / (c.input.moves_to_go + 1) - c.input.overhead) / 2;
            EXPECT_GE(budget, about_one_share) << c.input.time << " movestogo " << c.input.moves_to_go << " draw " << draw;
        }
    }
    // without movestogo the budget is as before
    drawn_value = 20;
    EXPECT_EQ(time_management_budget({60000, 0, 24, false, 0, 0}, fixed_draw), 1190);
}

}  // namespace
