// SPDX-License-Identifier: GPL-3.0-or-later
// Static exchange evaluation: whether the exchanges a move starts on its
// target square gain at least a threshold, each side always taking back
// with its least valuable piece. It reads only the piece sets, never the
// attack maps (which are stale after a child has been searched).
#pragma once

#include "board/tables.h"
#include "board/types.h"

namespace selective {

// Exchange values by piece kind (king, queen, rook, bishop, knight, pawn, none).
inline constexpr int SEE_VALUE[7] = {20000, 950, 500, 330, 320, 100, 0};

inline Bitboard see_all_pieces(const Board& b) { return b.sides[WHITE].occupied | b.sides[BLACK].occupied; }

// Every piece of either side that attacks the square through the given occupancy.
inline Bitboard see_attackers(const Board& b, int square, Bitboard occupied) {
    const Side& w = b.sides[WHITE];
    const Side& k = b.sides[BLACK];
    const Bitboard target = bb_square(square);
    const Bitboard white_pawns_from = bb_pawn_attacks_a<BLACK>(target) | bb_pawn_attacks_h<BLACK>(target);
    const Bitboard black_pawns_from = bb_pawn_attacks_a<WHITE>(target) | bb_pawn_attacks_h<WHITE>(target);
    const Bitboard diagonal = w.pieces[BISHOP] | w.pieces[QUEEN] | k.pieces[BISHOP] | k.pieces[QUEEN];
    const Bitboard straight = w.pieces[ROOK] | w.pieces[QUEEN] | k.pieces[ROOK] | k.pieces[QUEEN];
    return (white_pawns_from & w.pieces[PAWN]) | (black_pawns_from & k.pieces[PAWN]) |
           (oracle_knight_attacks[square] & (w.pieces[KNIGHT] | k.pieces[KNIGHT])) |
           (oracle_king_attacks[square] & (w.pieces[KING] | k.pieces[KING])) | (bb_bishop_attacks(square, occupied) & diagonal) |
           (bb_rook_attacks(square, occupied) & straight);
}

// The value the move takes at once (en passant takes a pawn).
inline int see_victim_value(const Board& b, Move m) {
    if (m & MOVE_CASTLING) return 0;
    const piecetype victim = b.squares[move_to(m)];
    if (victim != EMPTY) return SEE_VALUE[victim];
    const bool en_passant = b.squares[move_from(m)] == PAWN && (move_from(m) & 7) != (move_to(m) & 7);
    return en_passant ? SEE_VALUE[PAWN] : 0;
}

// True when the exchange on the move's target square gains at least the
// threshold for the side making it. Castling and promotions count as an even
// trade of nothing.
inline bool see_at_least(const Board& b, Move m, int threshold) {
    if ((m & MOVE_CASTLING) || move_promotion(m) != 0) return threshold <= 0;
    const int from = move_from(m), to = move_to(m);
    int swap = see_victim_value(b, m) - threshold;
    if (swap < 0) return false;
    swap = SEE_VALUE[b.squares[from]] - swap;
    if (swap <= 0) return true;

    Bitboard occupied = see_all_pieces(b) ^ bb_square(from) ^ bb_square(to);
    if (b.squares[to] == EMPTY && b.squares[from] == PAWN && (from & 7) != (to & 7))
        occupied ^= bb_square(b.side_to_move == WHITE ? to - 8 : to + 8);
    color side = b.side_to_move;
    Bitboard attackers = see_attackers(b, to, occupied);
    const Bitboard diagonal = b.sides[WHITE].pieces[BISHOP] | b.sides[WHITE].pieces[QUEEN] | b.sides[BLACK].pieces[BISHOP] |
                              b.sides[BLACK].pieces[QUEEN];
    const Bitboard straight =
        b.sides[WHITE].pieces[ROOK] | b.sides[WHITE].pieces[QUEEN] | b.sides[BLACK].pieces[ROOK] | b.sides[BLACK].pieces[QUEEN];
    int result = 1;
    for (;;) {
        side = opponent(side);
        attackers &= occupied;
        const Bitboard mine = attackers & b.sides[side].occupied;
        if (mine == 0) break;
        result ^= 1;
        const Side& s = b.sides[side];
        Bitboard least;
        if ((least = mine & s.pieces[PAWN])) {
            if ((swap = SEE_VALUE[PAWN] - swap) < result) break;
            occupied ^= least & (0 - least);
            attackers |= bb_bishop_attacks(to, occupied) & diagonal;
        } else if ((least = mine & s.pieces[KNIGHT])) {
            if ((swap = SEE_VALUE[KNIGHT] - swap) < result) break;
            occupied ^= least & (0 - least);
        } else if ((least = mine & s.pieces[BISHOP])) {
            if ((swap = SEE_VALUE[BISHOP] - swap) < result) break;
            occupied ^= least & (0 - least);
            attackers |= bb_bishop_attacks(to, occupied) & diagonal;
        } else if ((least = mine & s.pieces[ROOK])) {
            if ((swap = SEE_VALUE[ROOK] - swap) < result) break;
            occupied ^= least & (0 - least);
            attackers |= bb_rook_attacks(to, occupied) & straight;
        } else if ((least = mine & s.pieces[QUEEN])) {
            if ((swap = SEE_VALUE[QUEEN] - swap) < result) break;
            occupied ^= least & (0 - least);
            attackers |= (bb_bishop_attacks(to, occupied) & diagonal) | (bb_rook_attacks(to, occupied) & straight);
        } else {
            // Only the king is left: it may take only when nothing of the other side still attacks.
            return (attackers & ~s.occupied) ? result ^ 1 : result;
        }
    }
    return result != 0;
}

}  // namespace selective
