// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search's margins, depths and divisors, in one place. Scores
// are centipawns and depths plies unless a name says otherwise.
#pragma once

namespace selective {

// Late-move reductions: LMR_BASE + ln(depth) ln(move number) / LMR_DIVISOR plies.
constexpr double LMR_BASE = 0.75;
constexpr double LMR_DIVISOR = 2.25;
// History points per 1024th of a ply of reduction, and the most history may add or take.
constexpr int LMR_HISTORY_DIVISOR = 8;
constexpr int LMR_HISTORY_LIMIT = 2048;

constexpr int RFP_MAX_DEPTH = 8;
constexpr int RFP_MARGIN = 80;

constexpr int NMP_MIN_DEPTH = 3;
constexpr int NMP_EVAL_SLOPE = 20;
constexpr int NMP_EVAL_BASE = 200;
constexpr int NMP_BASE = 4;
constexpr int NMP_DEPTH_DIVISOR = 4;
constexpr int NMP_EVAL_DIVISOR = 200;
constexpr int NMP_VERIFY_DEPTH = 14;

// Late-move pruning: quiet moves from number (LMP_BASE + depth^2) / (2 - improving) on.
constexpr int LMP_MAX_DEPTH = 8;
constexpr int LMP_BASE = 3;

constexpr int SEE_QUIET_DEPTH = 9;
constexpr int SEE_QUIET_MARGIN = 60;
constexpr int SEE_NOISY_DEPTH = 9;
constexpr int SEE_NOISY_MARGIN = 90;

constexpr int SINGULAR_MIN_DEPTH = 8;
constexpr int SINGULAR_MARGIN = 24;  // sixteenths of a centipawn per ply
constexpr int DOUBLE_EXTENSION_MARGIN = 20;
constexpr int DOUBLE_EXTENSION_LIMIT = 6;

constexpr int QS_SEE_THRESHOLD = -30;

// Bonus of a cut-off at a depth: SLOPE * depth - BASE, at most MAX.
constexpr int HISTORY_BONUS_SLOPE = 300;
constexpr int HISTORY_BONUS_BASE = 250;
constexpr int HISTORY_BONUS_MAX = 2000;

// A tablebase value is stored this much deeper than the node, since no search would improve on it.
constexpr int TABLEBASE_DEPTH_BONUS = 6;

constexpr int ASPIRATION_MIN_DEPTH = 4;
constexpr int ASPIRATION_WINDOW = 12;

}  // namespace selective
