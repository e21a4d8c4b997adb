// SPDX-License-Identifier: GPL-3.0-or-later
// The level's node budget and its choice among the root lines.
#include <gtest/gtest.h>

#include <set>

#include "search/strength.h"

namespace {

// Lists the lines in the order given, and the tests pass the best score first, so index 0 is the
// best line. Scores must fit in 16 bits.
SearchResult lines_scored(std::initializer_list<int> scores) {
    SearchResult result{};
    for (int score : scores) {
        // The move is just the index plus one, which keeps the moves distinct; the tests look only
        // at the returned index.
        result.lines[result.line_count] = RootLine{static_cast<Move>(result.line_count + 1), static_cast<std::int16_t>(score)};
        ++result.line_count;
    }
    return result;
}

TEST(StrengthBudget, GrowsWithTheLevelAndNeverFallsBelowTheFloor) {
    std::uint64_t previous = 0;
    for (int elo = STRENGTH_MIN_ELO; elo <= STRENGTH_MAX_ELO; elo += 50) {
        const std::uint64_t nodes = strength_node_budget(elo);
        // Equal budgets at neighbouring levels pass here; the tenfold check after the loop rules
        // out a flat curve.
        EXPECT_GE(nodes, previous) << elo;
        EXPECT_GE(nodes, 300u) << elo;
        previous = nodes;
    }
    EXPECT_GT(strength_node_budget(STRENGTH_MAX_ELO), 10 * strength_node_budget(STRENGTH_MIN_ELO));
    EXPECT_EQ(strength_node_budget(100), strength_node_budget(STRENGTH_MIN_ELO));  // outside the range: its end
}

TEST(StrengthChoice, NeverPlaysALineFurtherBelowTheBestThanTheMargin) {
    // the third line drops a queen: never chosen at any level
    const SearchResult result = lines_scored({40, 25, -900, -950});
    // Index 1 is 15 below the best and allowed; index 2 is 940 below.
    for (int elo : {STRENGTH_MIN_ELO, 1600, 1900, STRENGTH_MAX_ELO}) {
        StrengthRandom random{static_cast<std::uint64_t>(elo)};
        for (int i = 0; i < 2000; ++i) EXPECT_LT(strength_pick_line(result, elo, random), 2) << elo;
    }
}

TEST(StrengthChoice, StraysMoreAtLowerLevels) {
    const SearchResult result = lines_scored({30, 0, -30, -60});
    // Counts picks other than the best line. Reseeding with 7 on each call starts every level from
    // the same random state and makes the counts repeatable.
    auto strays = [&](int elo) {
        StrengthRandom random{7};
        int count = 0;
        for (int i = 0; i < 4000; ++i) count += strength_pick_line(result, elo, random) != 0;
        return count;
    };
    EXPECT_GT(strays(STRENGTH_MIN_ELO), strays(1700));
    EXPECT_GT(strays(1700), strays(STRENGTH_MAX_ELO));
    EXPECT_EQ(strays(STRENGTH_MAX_ELO), 0);  // 30 cp is beyond the top level's margin
}

TEST(StrengthChoice, TheSameDrawGivesTheSameMove) {
    const SearchResult result = lines_scored({10, 5, 0, -5});
    std::set<int> picks;
    for (std::uint64_t draw = 1; draw <= 50; ++draw) {
        // Two generators from one seed, so nothing the first call does to its generator can affect
        // the second.
        StrengthRandom first{draw}, second{draw};
        const int pick = strength_pick_line(result, 1400, first);
        EXPECT_EQ(pick, strength_pick_line(result, 1400, second));
        picks.insert(pick);
    }
    // Without this, a picker that returned 0 every time would pass the loop.
    EXPECT_GT(picks.size(), 1u);  // different draws choose differently
}

TEST(StrengthChoice, ASingleLineIsPlayed) {
    StrengthRandom random{1};
    EXPECT_EQ(strength_pick_line(lines_scored({-300}), STRENGTH_MIN_ELO, random), 0);
}

}  // namespace
