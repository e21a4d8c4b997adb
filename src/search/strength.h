// SPDX-License-Identifier: GPL-3.0-or-later
// Playing at a chosen strength ("UCI_LimitStrength", "UCI_Elo"): a node
// budget that shrinks with the level, and a choice among the best few root
// lines that strays further from the best one the lower the level.
#pragma once

#include <cstdint>

#include "search/limits.h"

constexpr int STRENGTH_MIN_ELO = 1350;
constexpr int STRENGTH_MAX_ELO = 2000;  // about full strength on the usual scale at 10+0.1 s
// Root lines a limited search looks at to choose its move from.
constexpr int STRENGTH_CANDIDATES = 4;

// The strength's own random numbers (splitmix64), kept apart from the book's
// and the clock's so that a fixed seed replays a game move for move.
struct StrengthRandom {
    std::uint64_t state = 0;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // uniform in [0, 1)
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
};

// Nodes a move may search at the level (more for stronger levels).
std::uint64_t strength_node_budget(int elo);
// Centipawns below the best line a chosen move may score at the level.
int strength_margin(int elo);
// The index of the line to play among the result's lines (best first):
// each line within the margin of the best competes with its score plus a
// random share of the margin; the highest wins.
int strength_pick_line(const SearchResult& result, int elo, StrengthRandom& random);
