// SPDX-License-Identifier: GPL-3.0-or-later
// The network evaluation: a perspective network whose first layer is kept
// up to date move by move. Each side's 768 piece-square inputs (its own
// pieces first, the board seen from its side) feed a hidden layer of
// NNUE_HIDDEN units, the "accumulator"; both accumulators, the side to move's
// first, feed one output through a clipped (or squared clipped) activation.
//
// A search keeps one accumulator record per ply: a full refresh at the root,
// then for every move the changes of its piece-square features (a delta,
// computed from the board before the move) applied to the parent's record.
// NnueStack does that lazily: a push only records the delta, and an
// evaluation brings the records up to date from the last computed one. A
// delta touches at most four rows of weights and a refresh some thirty, so
// no position of a line is cheaper to refresh than to update.
#pragma once

#include <cstdint>

#include "board/types.h"

constexpr int NNUE_INPUTS = 768;  // [own, other side][piece kind][square], per perspective
// Hidden units per perspective; a network file must have as many. The build
// takes the embedded network's size, or another with -DVELTRANE_NNUE_HIDDEN=N
// (a multiple of 32), for the trainer and the engine alike.
#ifndef VELTRANE_NNUE_HIDDEN
#define VELTRANE_NNUE_HIDDEN 512
#endif
constexpr int NNUE_HIDDEN = VELTRANE_NNUE_HIDDEN;
static_assert(NNUE_HIDDEN > 0 && NNUE_HIDDEN % 32 == 0, "the vector paths take the hidden layer 32 units at a time");

enum NnueActivation : std::uint32_t { NNUE_CLIPPED_RELU = 0, NNUE_SQUARED_CLIPPED_RELU = 1 };

// The quantised network: int16 first layer (scaled by qa), int16 output
// weights (scaled by qb) and an int32 output bias (scaled by qa * qb). The
// output times scale / (qa * qb) is the evaluation in centipawns. The loader
// refuses weights whose worst case would overflow the output's int32 sum,
// so every evaluation is exact on every path.
struct NnueNetwork {
    alignas(64) std::int16_t feature_weights[NNUE_INPUTS][NNUE_HIDDEN];
    alignas(64) std::int16_t feature_bias[NNUE_HIDDEN];
    alignas(64) std::int16_t output_weights[2][NNUE_HIDDEN];  // [0] the side to move's accumulator, [1] the other's
    std::int32_t output_bias;
    NnueActivation activation;
    std::int32_t qa;     // 1..255: the activation clips at qa
    std::int32_t qb;     // 1..32767
    std::int32_t scale;  // 1..32767: centipawns per unit of output
};

// The hidden layer before activation, by perspective colour.
struct alignas(64) NnueAccumulator {
    std::int16_t values[2][NNUE_HIDDEN];
};

// The features a move changes, by perspective: at most two removed (the
// moving piece, a captured one; king and rook for castling) and two added.
struct NnueDelta {
    std::uint8_t removed_count;
    std::uint8_t added_count;
    std::uint16_t removed[2][2];  // [perspective][i]
    std::uint16_t added[2][2];
};

// The code paths of the vector arithmetic. Every path gives the same values
// bit for bit; the build uses the widest one its target has (every x86-64
// CPU has SSE2), and the plain one is the reference the others are tested
// against.
enum NnueSimd : int { NNUE_PLAIN = 0, NNUE_SSE2 = 1, NNUE_AVX2 = 2, NNUE_AVX512 = 3 };
#if defined(__AVX512BW__)
constexpr NnueSimd NNUE_SIMD_BEST = NNUE_AVX512;
#elif defined(__AVX2__)
constexpr NnueSimd NNUE_SIMD_BEST = NNUE_AVX2;
#elif defined(__SSE2__)
constexpr NnueSimd NNUE_SIMD_BEST = NNUE_SSE2;
#else
constexpr NnueSimd NNUE_SIMD_BEST = NNUE_PLAIN;
#endif
const char* nnue_simd_name(NnueSimd simd);

// The input of a piece of colour `piece_color` and kind `kind` on `square`,
// seen from `perspective`: its own pieces first, Black's board mirrored
// top to bottom.
constexpr int nnue_feature(color perspective, color piece_color, piecetype kind, int square) {
    const int side = piece_color == perspective ? 0 : 1;
    const int seen = perspective == WHITE ? square : square ^ 56;
    return side * 384 + kind * 64 + seen;
}

// The delta of a move on the board before it: normal moves, captures, en
// passant, promotions, and castling in both forms (the king's two-square
// move, and a Chess960 king taking its own rook). The move must be sound.
NnueDelta nnue_move_delta(const Board& before, Move move);

// Both perspectives from the board's pieces.
void nnue_refresh(NnueAccumulator& acc, const Board& board, const NnueNetwork& net, NnueSimd simd = NNUE_SIMD_BEST);
// The child's record from its parent's and the move's delta.
void nnue_update(NnueAccumulator& child, const NnueAccumulator& parent, const NnueDelta& delta, const NnueNetwork& net,
                 NnueSimd simd = NNUE_SIMD_BEST);
// The evaluation in centipawns from the side to move's view.
int nnue_evaluate(const NnueAccumulator& acc, color side_to_move, const NnueNetwork& net, NnueSimd simd = NNUE_SIMD_BEST);

// The records of a line of play, one per ply from the root, updated lazily.
constexpr int NNUE_STACK_PLIES = 257;
struct NnueStack {
    NnueAccumulator records[NNUE_STACK_PLIES];
    NnueDelta deltas[NNUE_STACK_PLIES];  // deltas[i] leads from record i - 1 to record i
    bool computed[NNUE_STACK_PLIES];
    int top;
};

// Starts the line at the board (a full refresh).
void nnue_stack_reset(NnueStack& stack, const Board& board, const NnueNetwork& net);
// Records a move of the board at the top (before it is made); no arithmetic yet.
inline void nnue_stack_push(NnueStack& stack, const Board& before, Move move) {
    ++stack.top;
    stack.deltas[stack.top] = nnue_move_delta(before, move);
    stack.computed[stack.top] = false;
}
// A pass (the null move) changes no feature.
inline void nnue_stack_push_pass(NnueStack& stack) {
    ++stack.top;
    stack.deltas[stack.top] = NnueDelta{};
    stack.computed[stack.top] = false;
}
inline void nnue_stack_pop(NnueStack& stack) { --stack.top; }
// The top record, computed from the last computed one below it.
const NnueAccumulator& nnue_stack_current(NnueStack& stack, const NnueNetwork& net);
inline int nnue_stack_evaluate(NnueStack& stack, color side_to_move, const NnueNetwork& net) {
    return nnue_evaluate(nnue_stack_current(stack, net), side_to_move, net);
}
