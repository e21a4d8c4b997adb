// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a move from the table can be played in a position before any move
// is generated there: the table move is searched first, and a key collision
// or a stale entry may hand over any 16-bit code.
#pragma once

#include "board/tables.h"
#include "board/types.h"

namespace selective {

// True when the side to move (us) has a piece that can make the move by the
// rules of how pieces move, castling aside: a pawn's push, double step,
// capture or en passant, promoting exactly on the last rank, or a piece's
// move to a square it reaches that holds no piece of ours and no king. Whether
// it leaves our own king attacked is found after making it.
template <color us> inline bool move_is_pseudo_legal(const Board& b, Move m) {
    constexpr color them = opponent(us);
    if (m == NO_MOVE || (m & MOVE_CASTLING)) return false;
    const int from = move_from(m), to = move_to(m), promotion = move_promotion(m);
    const Side& u = b.sides[us];
    const Side& t = b.sides[them];
    const Bitboard from_square = bb_square(from), to_square = bb_square(to);
    if (!(u.occupied & from_square) || (u.occupied & to_square) || (t.pieces[KING] & to_square)) return false;
    const Bitboard all = u.occupied | t.occupied;
    const piecetype piece = b.squares[from];
    if (piece == PAWN) {
        constexpr Bitboard last_rank = us == WHITE ? BB_RANKS[7] : BB_RANKS[0];
        constexpr Bitboard second_rank = us == WHITE ? BB_RANKS[1] : BB_RANKS[6];
        constexpr int up = us == WHITE ? 8 : -8;
        if (((to_square & last_rank) != 0) != (promotion != 0) || promotion > KNIGHT) return false;
        if (to == from + up) return (all & to_square) == 0;
        if (to == from + 2 * up) return (from_square & second_rank) && !(all & (to_square | bb_square(from + up)));
        const Bitboard attacked = bb_pawn_attacks_a<us>(from_square) | bb_pawn_attacks_h<us>(from_square);
        return (attacked & to_square) && ((t.occupied & to_square) || (b.history[b.ply].en_passant & to_square));
    }
    if (promotion != 0) return false;
    switch (piece) {
        case KNIGHT: return (oracle_knight_attacks[from] & to_square) != 0;
        case BISHOP: return (bb_bishop_attacks(from, all) & to_square) != 0;
        case ROOK: return (bb_rook_attacks(from, all) & to_square) != 0;
        case QUEEN: return (bb_queen_attacks(from, all) & to_square) != 0;
        case KING: return (oracle_king_attacks[from] & to_square) != 0;
        default: return false;
    }
}

}  // namespace selective
