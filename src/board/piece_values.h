// SPDX-License-Identifier: GPL-3.0-or-later
// Piece values, game-phase weights and piece-square tables: the constants
// that make and take-back keep in the running sums and that the evaluation
// and the move ordering read. Constants only; nothing here depends on the rest
// of the program.
#pragma once

#include <cstdint>

// Indexed by piece kind: king, queen, rook, bishop, knight, pawn.
inline constexpr std::int16_t EVAL_PIECE[6] = {2000, 940, 510, 320, 315, 100};
// A side's phase is the sum of its pieces' weights: 24 for both sides together
// in the starting position.
inline constexpr std::int16_t EVAL_PHASE[6] = {0, 4, 2, 1, 1, 0};
inline constexpr std::int32_t FULL_PHASE = 24;

// White's piece-square tables, indexed [piece kind][square], a1 = 0 ... h8 = 63.
// The tables keep their columns, one rank a row.
// clang-format off
inline constexpr std::int8_t WHITE_MG_PIECETABLE[6][64] = {
    {
         15,  15,   5, -10, -10, -15,  20,  20,  // rank 1
          5,   0,  -5, -20, -20, -20,   5,  10,  // rank 2
        -10, -20, -30, -40, -40, -30, -20, -10,  // rank 3
        -30, -30, -40, -40, -40, -40, -40, -30,  // rank 4
        -30, -40, -40, -40, -40, -40, -40, -30,  // rank 5
        -30, -40, -40, -40, -40, -40, -40, -30,  // rank 6
        -30, -30, -40, -40, -40, -40, -30, -30,  // rank 7
        -20, -30, -30, -30, -30, -30, -30, -20,  // rank 8
    },
    {
        -12,  -8,  -4,   0,   0,  -4,  -8, -12,  // rank 1
         -8,  -4,   0,   4,   4,   0,  -4,  -8,  // rank 2
         -4,   0,   4,   8,   8,   4,   0,  -4,  // rank 3
          0,   4,   8,  12,  12,   8,   4,   0,  // rank 4
          0,   4,   8,  12,  12,   8,   4,   0,  // rank 5
         -4,   0,   4,   8,   8,   8,   4,   0,  // rank 6
         -8,  -4,   0,   4,   4,   4,   0,  -4,  // rank 7
        -12,  -8,  -4,   0,   0,  -4,  -8, -12,  // rank 8
    },
    {
        -12,   0,   4,   6,   6,   4,   0, -12,  // rank 1
         -8,   0,   4,   4,   4,   4,   0,  -8,  // rank 2
         -4,   0,   4,   4,   4,   4,   0,  -4,  // rank 3
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 4
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 5
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 6
          4,   4,   8,   8,   8,   8,   8,   8,  // rank 7
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 8
    },
    {
        -12,  -8,  -4,   0,   0,  -4,  -8, -12,  // rank 1
         -8,  12,   4,   4,   4,   4,  12,  -8,  // rank 2
         -4,   4,   4,   4,   4,   4,   4,  -4,  // rank 3
         -4,   0,   4,   8,   8,   4,   0,  -4,  // rank 4
         -4,   2,   4,   8,   8,   4,   2,  -4,  // rank 5
         -4,   4,   6,   4,   4,   6,   4,  -4,  // rank 6
         -4,   6,   4,   4,   4,   4,   6,  -4,  // rank 7
        -12,  -4,  -4,   0,   0,  -4,  -4, -12,  // rank 8
    },
    {
        -16, -12,  -8,  -4,  -4,  -8, -12, -16,  // rank 1
         -8,  -8,  -4,   0,   0,  -4,  -8,  -8,  // rank 2
         -8,   4,   8,  12,  12,   8,   4,  -8,  // rank 3
         -4,   4,  16,  20,  20,  20,   4,   0,  // rank 4
         -8,   4,  16,  20,  20,  16,   4,  -8,  // rank 5
         -4,   0,   8,  12,  12,   8,   0,  -4,  // rank 6
         -8,  -4,   0,   4,   4,   0,  -4,  -8,  // rank 7
        -16,  -8,  -8,  -4,  -4,  -8,  -8, -16,  // rank 8
    },
    {
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 1
          3,   3,   0,  -3,  -3,   4,   3,   3,  // rank 2
          0,   0,   0,   5,   5,   0,   0,   0,  // rank 3
          3,   3,  16,  18,  18,   5,   3,   3,  // rank 4
         10,  10,  20,  20,  20,  10,  10,  10,  // rank 5
         20,  20,  25,  25,  25,  20,  20,  20,  // rank 6
         40,  40,  40,  40,  40,  40,  40,  40,  // rank 7
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 8
    },
};

inline constexpr std::int8_t WHITE_EG_PIECETABLE[6][64] = {
    {
        -40, -24, -16,  -8,  -8,  -8, -24, -40,  // rank 1
        -24, -12,  -8,   0,   0,  -8, -12, -24,  // rank 2
        -16,  -8,   8,  24,  24,   8,  -8, -16,  // rank 3
         -8,   0,  24,  40,  40,  24,   0,  -8,  // rank 4
         -8,   0,  24,  42,  42,  24,   0,  -8,  // rank 5
        -16,  -6,  10,  28,  28,  10,  -6, -16,  // rank 6
        -24, -12,  -8,   0,   0,  -8, -12, -20,  // rank 7
        -40, -24, -16,  -8,  -8, -16, -24, -40,  // rank 8
    },
    {
        -20, -16,  -8,   0,   0,  -8, -16, -20,  // rank 1
        -16,  -8,   0,   8,   8,   0,  -8, -16,  // rank 2
         -8,   0,   8,  16,  16,  16,   0,  -8,  // rank 3
          0,   8,  16,  20,  20,  16,   8,   0,  // rank 4
          0,   8,  16,  20,  20,  16,   8,   0,  // rank 5
         -8,   0,   8,  16,  16,   8,   0,  -4,  // rank 6
        -16,  -8,   0,   8,   8,   0,  -8, -16,  // rank 7
        -20, -16,  -8,   0,   0,  -8, -16, -20,  // rank 8
    },
    {
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 1
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 2
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 3
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 4
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 5
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 6
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 7
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 8
    },
    {
        -20, -16,  -8,   0,   0,  -8, -16, -20,  // rank 1
        -16,   4,   0,   8,   8,   0,   4, -16,  // rank 2
         -8,   0,  20,  16,  16,  20,   0,  -8,  // rank 3
          0,   8,  16,  20,  20,  16,   8,   0,  // rank 4
          0,   8,  16,  20,  20,  16,   8,   0,  // rank 5
         -8,   0,  20,  16,  16,  20,   0,  -4,  // rank 6
        -16,   4,   0,   8,   8,   0,   4, -16,  // rank 7
        -20, -16,  -8,   0,   0,  -8, -16, -20,  // rank 8
    },
    {
        -24, -20, -16,  -8,  -8,  -8, -20, -24,  // rank 1
        -20, -16,  -8,   0,   0,  -8, -16, -20,  // rank 2
        -16,  -8,   4,  16,  16,   4,  -8, -16,  // rank 3
         -8,   0,  16,  24,  24,  16,   0,  -8,  // rank 4
         -8,   0,  16,  24,  24,  16,   0,  -8,  // rank 5
        -16,  -8,   4,  16,  16,   4,  -8, -16,  // rank 6
        -20, -16,  -8,   0,   0,  -8, -16, -20,  // rank 7
        -24, -20, -16,  -8,  -8, -16, -20, -24,  // rank 8
    },
    {
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 1
         18,  14,  14,  10,  10,  14,  14,  18,  // rank 2
         14,  10,  10,  10,  10,  10,  10,  14,  // rank 3
         15,  12,  10,  15,  15,  10,  12,  15,  // rank 4
         26,  22,  20,  20,  20,  20,  22,  26,  // rank 5
         40,  38,  35,  35,  35,  35,  38,  40,  // rank 6
         75,  65,  60,  60,  60,  60,  65,  75,  // rank 7
          0,   0,   0,   0,   0,   0,   0,   0,  // rank 8
    },
};

// clang-format on

namespace piece_values_detail {

struct PieceSquareTable {
    std::int8_t values[6][64];
};

// Black's table is White's turned top to bottom: a black piece on a8 scores
// what a white one scores on a1.
constexpr PieceSquareTable mirrored(const std::int8_t (&white)[6][64]) {
    PieceSquareTable black{};
    for (int piece = 0; piece < 6; ++piece)
        for (int square = 0; square < 64; ++square) black.values[piece][square] = white[piece][square ^ 56];
    return black;
}

inline constexpr PieceSquareTable BLACK_MG = mirrored(WHITE_MG_PIECETABLE);
inline constexpr PieceSquareTable BLACK_EG = mirrored(WHITE_EG_PIECETABLE);

}  // namespace piece_values_detail

inline constexpr const std::int8_t (&BLACK_MG_PIECETABLE)[6][64] = piece_values_detail::BLACK_MG.values;
inline constexpr const std::int8_t (&BLACK_EG_PIECETABLE)[6][64] = piece_values_detail::BLACK_EG.values;
