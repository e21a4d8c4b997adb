// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search's node and quiescence searches, for the driver.
#pragma once

#include "board/types.h"
#include "search/selective/worker.h"

namespace selective {

enum NodeKind : int { NODE_ROOT, NODE_PV, NODE_NON_PV };

// The search of the worker's board to the given depth at the given ply,
// scores from the side to move (us). At the root it searches the root
// moves from w.pv_index on and records what it finds in w.root.
template <color us, NodeKind kind> int search_node(Worker& w, int ply, int alpha, int beta, int depth, bool cut_node);

// Builds the reduction table; before the first search.
void search_init_reductions();

// Whether the search must end now: stopped, out of nodes or out of time.
// The main thread looks at the limits every so many nodes.
bool search_should_stop(Worker& w);

}  // namespace selective
