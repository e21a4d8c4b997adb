// Perft: leaf counts of the legal move tree.
#pragma once

#include <cstdint>

#include "board/types.h"

// ---- perft ----
std::int64_t perft(const Board& board, int depth, bool verbose);
template <color us> std::int64_t perft_templ(Board& board, int depth);
