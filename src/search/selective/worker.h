// SPDX-License-Identifier: GPL-3.0-or-later
// The records of one selective search: what its threads share (the table,
// the limits, the stop flag) and what each thread owns (its position, its
// stack of plies, its principal variations, its histories, its root moves).
#pragma once

#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "eval/nnue/nnue.h"
#include "search/limits.h"
#include "search/search.h"
#include "search/selective/history.h"
#include "search/selective/score.h"
#include "search/selective/table.h"

namespace selective {

struct Worker;

// What the threads of one search share.
struct SharedSearch {
    Table* table = nullptr;
    const SearchLimits* limits = nullptr;
    // Every thread stops on halt; the main thread raises it when the search
    // is to end: on the outside stop flag ("stop", a timer), at the node
    // limit, or past the clock's hard bound.
    std::atomic<bool> halt{false};
    const std::atomic<bool>* outside_stop = nullptr;  // nullptr: only the limits end it
    bool clock = false;                               // the move's time budget bounds it
    bool network = false;                             // it evaluates with the network (else with the classic evaluation)
    std::uint64_t node_limit = 0;                     // 0: none
    std::int32_t start_ms = 0;
    bool report = false;      // the main thread prints progress lines
    bool uci_fields = false;  // in the fields GUIs read
    int thread_count = 1;
    Worker** workers = nullptr;
    // The workers' evaluation caches, by worker; nullptr: the search threads' own.
    SearchEvalCaches* caches = nullptr;
    // Moves of the root in generation order (after "searchmoves", and the
    // endgame tables' ranking).
    Move root_moves[MAX_MOVES];
    int root_move_count = 0;
    // The tables' score of the root when they ranked its moves: what the lines
    // show unless the search proves a mate.
    bool root_in_tables = false;
    int root_table_score = 0;
};

// One ply of a search line.
struct Ply {
    Move move = NO_MOVE;      // the move searched from this ply
    Move excluded = NO_MOVE;  // the move a singular search leaves out
    Move killers[2] = {NO_MOVE, NO_MOVE};
    ContinuationRow* continuation = nullptr;  // the row of the move made at this ply
    int static_eval = SCORE_NONE;
    int double_extensions = 0;
    int plies_from_null = 0;  // plies since a null move or the last position before the root
    bool table_pv = false;    // the position is or was on a principal variation
};

// A move of the root with what the iterations found for it.
struct RootMove {
    Move move = NO_MOVE;
    int score = -SCORE_INFINITE;           // of the latest (possibly partial) iteration
    int previous_score = -SCORE_INFINITE;  // of the iteration before
    int average_score = -SCORE_INFINITE;
    int seldepth = 0;
    bool bound_lower = false;  // the score is only a lower bound (failed high)
    bool bound_upper = false;  // only an upper bound (failed low)
    std::uint64_t nodes = 0;   // spent on this move, all iterations
    int pv_length = 0;
    Move pv[MAX_PLY + 1];
};

// The stack has room below ply 0 for the plies the continuation histories look back at.
constexpr int STACK_BELOW = 4;

struct Worker {
    SharedSearch* search = nullptr;
    int index = 0;  // 0: the main thread, which prints and answers
    Board board;
    SearchEvalCaches* caches = nullptr;
    std::atomic<std::uint64_t> nodes{0};
    std::uint64_t next_poll = 0;  // the main thread's node count at which it looks at the limits next
    int seldepth = 0;
    int root_depth = 0;
    int completed_depth = 0;
    int pv_index = 0;     // the MultiPV line being searched
    int pv_last = 0;      // one past the root moves of this line's search
    int nmp_min_ply = 0;  // null moves are verified below this ply
    int root_count = 0;
    RootMove root[MAX_MOVES];
    Ply stack[MAX_PLY + STACK_BELOW + 4];
    Move pv[MAX_PLY + 2][MAX_PLY + 2];
    int pv_length[MAX_PLY + 2];
    Histories histories;
    NnueStack nnue;  // the network's records along the line from the root

    Ply* ply_at(int ply) { return &stack[ply + STACK_BELOW]; }
};

// Counts a node: only the owner writes its counter, so a load and a store keep it exact.
inline void count_node(Worker& w) { w.nodes.store(w.nodes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

}  // namespace selective
