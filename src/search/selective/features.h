// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search's steps, each of which a build can leave out to
// measure what it is worth: -DVELTRANE_SELECTIVE_WITHOUT=<mask of the bits
// below> (tools/match plays such a build against the full one). The
// released build has every step.
#pragma once

#include <cstdint>

#ifndef VELTRANE_SELECTIVE_WITHOUT
#define VELTRANE_SELECTIVE_WITHOUT 0
#endif

namespace selective {

enum Feature : std::uint32_t {
    FEATURE_LMR = 1u << 0,                // late-move reductions
    FEATURE_NULL_MOVE = 1u << 1,          // null move with verification
    FEATURE_REVERSE_FUTILITY = 1u << 2,   // static null move
    FEATURE_LATE_MOVE_PRUNING = 1u << 4,  // quiet moves past a count skipped
    FEATURE_SEE_PRUNING = 1u << 5,        // moves losing too much material skipped
    FEATURE_ASPIRATION = 1u << 9,         // aspiration windows at the root
    FEATURE_SINGULAR = 1u << 10,          // singular, double and negative extensions
    FEATURE_QUIESCENCE_SEE = 1u << 12,    // losing captures skipped in quiescence
    FEATURE_CORRECTION = 1u << 14,        // pawn-structure correction of the evaluation
    FEATURE_CONTINUATION = 1u << 16,      // continuation histories in ordering and reductions
    FEATURE_TABLE_EVAL = 1u << 18,        // the table's score refines the static evaluation
    FEATURE_CHECKS_UNPRUNED = 1u << 20,   // moves that give check are not pruned for the material they lose
};

constexpr bool has(Feature f) { return (static_cast<std::uint32_t>(VELTRANE_SELECTIVE_WITHOUT) & f) == 0; }

}  // namespace selective
