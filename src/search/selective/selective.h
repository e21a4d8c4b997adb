// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search: what a "go" searches when the Search option is
// "selective". It shares the board, the evaluation, the Hash option's memory,
// the stop flag and the time budget with the classic search, and answers in
// the same lines.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "search/limits.h"

// A search of the position under the limits with the given number of
// threads, as search_with_limits does for the classic search: progress lines
// (in UCI's fields when uci_fields) and the "bestmove" line when reporting,
// the answer held back while *hold is raised, and the flags cleared at the end.
SearchResult selective_search_with_limits(const Board& board, const SearchLimits& limits, bool report,
                                          const std::atomic<bool>* hold, std::int32_t threads, bool uci_fields);

// Nodes of the latest (or running) selective search, all its threads'.
std::uint64_t selective_node_count();

// A new game: every thread forgets what its histories learnt.
void selective_new_game();

// ---- independent searches (many at once, one per thread of the caller) ----
// A search with a table and thread state of its own, for callers that run
// many searches side by side (data generation). Not for use by two threads at once.
struct SelectiveInstance;
// nullptr when the memory cannot be had.
SelectiveInstance* selective_instance_create(int hash_mb);
void selective_instance_destroy(SelectiveInstance* instance);
// Clears the table and the histories.
void selective_instance_new_game(SelectiveInstance& instance);

struct SelectivePick {
    Move move;  // NO_MOVE when the side to move has none
    int score;  // from the side to move: centipawns, or beyond 31000 a mate (32000 - plies)
    std::uint64_t nodes;
    int depth;  // of the last completed iteration
};
// Searches to the depth or until the node count is spent (0: no node limit),
// silently, on the calling thread.
SelectivePick selective_instance_search(SelectiveInstance& instance, const Board& board, std::uint64_t nodes, int max_depth);
