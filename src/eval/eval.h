// Static evaluation, its constant tables and the evaluation report.
#pragma once

#include <cstdint>

#include "board/board.h"

// ---- constant tables ----
extern const std::int16_t EVAL_PIECE[6];
extern const std::int16_t EVAL_PHASE[6];
extern const std::int16_t ACTIVITYVALUE[6];
extern const std::int16_t THREAT_TABLE[6][6];
extern const std::int8_t WHITE_MG_PIECETABLE[6][64];
extern const std::int8_t BLACK_MG_PIECETABLE[6][64];
extern const std::int8_t WHITE_EG_PIECETABLE[6][64];
extern const std::int8_t BLACK_EG_PIECETABLE[6][64];

std::int32_t eval_count_psqt(const Side& side, const std::int8_t table[6][64]);

// ---- evaluation ----
