// SPDX-License-Identifier: GPL-3.0-or-later
// Perft: leaf counts of the legal move tree.
#pragma once

#include <cstdint>

#include "board/types.h"

// ---- perft ----
// With threads above 1 (and a depth of 3 or more) the root moves and their
// replies are shared out among that many threads; the report is the same,
// in generation order.
std::int64_t perft(const Board& board, int depth, bool verbose, int threads = 1);
// The report's last line; returns the total.
std::int64_t perft_print_total(std::int64_t total, std::int64_t elapsed_ms);
template <color us> std::int64_t perft_templ(Board& board, int depth);
