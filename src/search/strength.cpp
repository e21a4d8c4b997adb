// SPDX-License-Identifier: GPL-3.0-or-later
// The level's node budget and move choice. The curves were fitted by matches
// against stockfish at the same UCI_Elo (tools/match/calibrate.js).
#include "search/strength.h"

#include <algorithm>
#include <cmath>

namespace {

// Nodes at the top level, and the Elo over which the budget halves: faster
// below the knee, where a few plies less still cost little.
constexpr double TOP_LEVEL_NODES = 230000.0;
constexpr double ELO_PER_HALVING = 125.0;
constexpr int KNEE_ELO = 1600;
constexpr double ELO_PER_HALVING_BELOW_KNEE = 100.0;
constexpr std::uint64_t FLOOR_NODES = 300;  // enough for the first iterations to see a hanging piece

int clamp_elo(int elo) { return std::clamp(elo, STRENGTH_MIN_ELO, STRENGTH_MAX_ELO); }

}  // namespace

std::uint64_t strength_node_budget(int elo) {
    const int level = clamp_elo(elo);
    const double halvings = (STRENGTH_MAX_ELO - std::max(level, KNEE_ELO)) / ELO_PER_HALVING +
                            std::max(KNEE_ELO - level, 0) / ELO_PER_HALVING_BELOW_KNEE;
    const auto nodes = static_cast<std::uint64_t>(TOP_LEVEL_NODES / std::exp2(halvings));
    return std::max(nodes, FLOOR_NODES);
}

int strength_margin(int elo) { return 10 + 2 * (STRENGTH_MAX_ELO - clamp_elo(elo)) / 9; }

int strength_pick_line(const SearchResult& result, int elo, StrengthRandom& random) {
    if (result.line_count <= 1) return 0;
    const int margin = strength_margin(elo);
    const int best = result.lines[0].score;
    int chosen = 0;
    double chosen_value = -1e9;
    for (int i = 0; i < result.line_count; ++i) {
        const int score = result.lines[i].score;
        if (best - score > margin) break;  // the lines are best first
        const double value = score + margin * random.unit();
        if (value > chosen_value) {
            chosen_value = value;
            chosen = i;
        }
    }
    return chosen;
}
