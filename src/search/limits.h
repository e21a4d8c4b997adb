// SPDX-License-Identifier: GPL-3.0-or-later
// What a search is asked for (its limits and root moves) and what it answers
// (its best lines).
#pragma once

#include <cstdint>

#include "board/types.h"

constexpr int MAX_MULTIPV = 256;
constexpr std::uint64_t SEARCH_UNLIMITED_NODES = ~std::uint64_t{0};
// The depth of a search that only "stop", a timer or another limit ends.
constexpr std::uint8_t SEARCH_UNLIMITED_DEPTH = 128;

// What ends a search besides "stop" and the clock, and which root moves it
// looks at. The defaults are the plain search to a depth.
struct SearchLimits {
    std::uint8_t max_depth = SEARCH_UNLIMITED_DEPTH;
    std::uint64_t nodes = 0;  // the search ends once it has counted this many nodes; 0: no limit
    int mate = 0;             // the search ends once it has proven a mate in at most this many moves; 0: none
    int multipv = 1;          // root lines searched and reported, best first
    int shown_lines = 0;      // lines printed per iteration when fewer than multipv; 0: all of them
    // Playing at a chosen strength: the move is chosen among the lines at this
    // level with this random draw (0: full strength, the best line).
    int strength_elo = 0;
    std::uint64_t strength_draw = 0;
    bool root_filtered = false;  // only root_moves are searched ("searchmoves")
    int root_move_count = 0;
    Move root_moves[MAX_MOVES];
};

// One root move and its score, from one line of an iteration.
struct RootLine {
    Move move;
    std::int16_t score;
};

// The last reported iteration: its best move and expected reply, and its
// lines best first (one per root move searched, at most the MultiPV count).
struct SearchResult {
    Move move;
    Move ponder;
    std::uint8_t depth;
    std::uint64_t nodes;  // counted by the whole search, every iteration's
    int line_count;
    RootLine lines[MAX_MOVES];
};
