// SPDX-License-Identifier: GPL-3.0-or-later
// What the selective search learns about moves while it searches: quiet
// histories by side, from and to, and by which of those squares the other
// side attacks; continuation histories keyed by the move
// one and two plies back; capture histories; counter moves; and a correction
// of the static evaluation by pawn structure. Each search thread has its
// own; they carry over from move to move and are cleared for a new game.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "board/types.h"

namespace selective {

constexpr int HISTORY_MAX = 16384;

// Moves a history value toward the bound the bonus points at, by less the
// closer it already is: values stay within +-HISTORY_MAX, and old lessons
// fade as new ones come.
inline void history_gravity(std::int16_t& entry, int bonus) {
    if (bonus > HISTORY_MAX) bonus = HISTORY_MAX;
    if (bonus < -HISTORY_MAX) bonus = -HISTORY_MAX;
    entry = static_cast<std::int16_t>(entry + bonus - entry * std::abs(bonus) / HISTORY_MAX);
}

// A piece of a side: 0-5 White's king ... pawn, 6-11 Black's.
constexpr int piece_index(color c, piecetype p) { return 6 * c + p; }
constexpr int piece_square(int piece, int square) { return piece * 64 + square; }

// The values for every move (piece and target square) after one move.
using ContinuationRow = std::int16_t[12 * 64];

constexpr int CORRECTION_SLOTS = 16384;
constexpr int CORRECTION_MAX = 8192;
// A correction entry counts this many units per centipawn.
constexpr int CORRECTION_GRAIN = 64;

struct Histories {
    std::int16_t quiet[2][4][64 * 64];      // [side][threat_index][from * 64 + to]
    std::int16_t capture[12][64][6];        // [piece][to][captured kind]
    ContinuationRow continuation[12 * 64];  // [previous piece and target][piece and target]
    // The row of the root and of a null move: no move before to learn from.
    ContinuationRow no_move;
    Move counter[12 * 64];                              // the reply that refuted a move, by its piece and target
    std::int16_t pawn_correction[2][CORRECTION_SLOTS];  // [side to move][pawn structure]
};

// Where the histories and counter moves keep a move's target: castling by
// the king's landing square.
inline int move_target_square(Move m) { return (m & MOVE_CASTLING) ? castling_king_square(m) : move_to(m); }

// Where the quiet history of a move is kept.
inline int quiet_index(Move m) { return move_from(m) * 64 + move_target_square(m); }

// Which of a quiet move's squares the other side attacks (0 neither, 1 the
// target, 2 the origin, 3 both): a move out of an attack is worth another
// thing than the same move in a quiet position.
inline int threat_index(Move m, Bitboard threats) {
    return 2 * static_cast<int>((threats >> move_from(m)) & 1) + static_cast<int>((threats >> move_target_square(m)) & 1);
}

// A pawn structure's slot: both sides' pawn sets mixed.
inline int correction_slot(const Board& b) {
    std::uint64_t h = b.sides[WHITE].pieces[PAWN] * 0x9E3779B97F4A7C15ull;
    h ^= (b.sides[BLACK].pieces[PAWN] + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    return static_cast<int>((h * 0xD6E8FEB86659FD93ull) >> (64 - 14));
}
static_assert(CORRECTION_SLOTS == 1 << 14);

}  // namespace selective
