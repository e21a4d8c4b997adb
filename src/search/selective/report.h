// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search's progress lines: one per principal variation after
// each iteration (and for an aspiration window's bound once a search runs
// long), the move being searched at the root, and the final answer.
#pragma once

#include <cstdint>

#include "search/selective/worker.h"

namespace selective {

std::uint64_t report_total_nodes(const SharedSearch& s);

// The iteration's lines: the first `lines` root moves of the main thread.
void report_iteration(Worker& w, int depth, int lines);
// The line of the root move being searched when its window failed.
void report_bound(Worker& w, int depth, int line);
void report_current_move(const Worker& w, int depth, Move m, int number);

// The line of a root move as it is printed: its principal variation, made
// at least two moves long from the table where the search left it shorter
// (each move checked to be legal), so that the answer names a reply.
int report_printed_line(Worker& w, const RootMove& rm, Move* line);

}  // namespace selective
