// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation's activity and threat weights (piece values, phase weights
// and the piece-square tables are in board/piece_values.h).
#include "eval/eval.h"

const std::int16_t ACTIVITYVALUE[6] = {2, 1, 2, 4, 4, 3};

// [attacker][victim]; the king column is never read.
const std::int16_t THREAT_TABLE[6][6] = {
    {0, 0, 2, 3, 3, 4},     {0, 0, 10, 6, 6, 4},    {0, 24, 0, 6, 6, 4},
    {0, 26, 24, 12, 12, 4}, {0, 26, 24, 12, 12, 4}, {0, 28, 26, 24, 24, 0},
};
