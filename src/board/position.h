// SPDX-License-Identifier: GPL-3.0-or-later
// Making and taking back moves, and the attack maps they keep current. The
// hot paths are inline so that the search and the evaluation can inline
// them into their own loops.
#pragma once

#include <cstdint>

#include "board/piece_values.h"
#include "board/tables.h"
#include "board/types.h"

// What a make rebuilds of the attack maps: both sides' (what everything but
// a count of the replies reads), or only what counting the replies reads:
// both sides' occupancy and the mover's attacked squares (its attack list and
// all of the other side's maps are left stale), or only the occupancy (a
// search that builds the maps itself when a node first needs them).
enum MakeMaps : int { MAPS_BOTH, MAPS_FOR_REPLY_COUNT, MAPS_NONE };

// Called with the new position's key as soon as it is known, before the
// attack maps are rebuilt: a caller that looks the position up next can fetch
// its memory meanwhile.
struct NoKeyHook {
    void operator()(std::uint64_t) const {}
};

template <color us, MakeMaps maps = MAPS_BOTH, typename KeyHook = NoKeyHook>
void makemove_make(Board& board, Move move, KeyHook on_key = {});
template <color them> void makemove_takeback(Board& board, Move move);
// Make and take-back with the colour read from the board (the take-back of
// the move that led to the position on the board).
void makemove_makef(Board& board, Move move);
void makemove_takebackf(Board& board, Move move);
void makemove_genmaps(Board& board);
// Whether making the move keeps the board consistent (it need not be legal):
// a piece of the side to move on the origin, no piece of its own and no king
// on the target, a promotion code of 0-4 and only for a pawn, no pawn double
// step over a piece, and for a king castling code the rook on its corner with
// its destination square empty; a Chess960 castling move only on a Chess960
// board, with its rook and both landing squares free of other pieces. Make
// and take-back need a sound move.
bool makemove_is_sound(const Board& board, Move move);

namespace board_detail {

template <color c> inline const std::int8_t (&mg_table())[6][64] {
    if constexpr (c == WHITE) return WHITE_MG_PIECETABLE;
    else
        return BLACK_MG_PIECETABLE;
}
template <color c> inline const std::int8_t (&eg_table())[6][64] {
    if constexpr (c == WHITE) return WHITE_EG_PIECETABLE;
    else
        return BLACK_EG_PIECETABLE;
}

template <color c> inline void lift(Side& side, piecetype p, int square) {
    side.pieces[p] ^= bb_square(square);
    side.psqt_mg -= mg_table<c>()[p][square];
    side.psqt_eg -= eg_table<c>()[p][square];
}
template <color c> inline void drop(Side& side, piecetype p, int square) {
    side.pieces[p] ^= bb_square(square);
    side.psqt_mg += mg_table<c>()[p][square];
    side.psqt_eg += eg_table<c>()[p][square];
}

// Each side's occupied squares from its piece sets.
inline void refresh_occupancy(Board& board) {
    for (Side& side : board.sides)
        side.occupied = side.pieces[0] | side.pieces[1] | side.pieces[2] | side.pieces[3] | side.pieces[4] | side.pieces[5];
}

template <color c> inline void genmaps_side(Side& side, Bitboard blockers) {
    AttackEntry* entry = side.attack_list;
    Bitboard all_targets = 0;
    auto add = [&](Bitboard targets) {
        entry->targets = targets;
        ++entry;
        all_targets |= targets;
    };
    for (Bitboard b = side.pieces[KING]; b; b &= b - 1) add(oracle_king_attacks[bb_lowest(b)]);
    add(bb_pawn_attacks_a<c>(side.pieces[PAWN]));
    add(bb_pawn_attacks_h<c>(side.pieces[PAWN]));
    for (Bitboard b = side.pieces[QUEEN]; b; b &= b - 1) add(bb_queen_attacks(bb_lowest(b), blockers));
    for (Bitboard b = side.pieces[ROOK]; b; b &= b - 1) add(bb_rook_attacks(bb_lowest(b), blockers));
    for (Bitboard b = side.pieces[BISHOP]; b; b &= b - 1) add(bb_bishop_attacks(bb_lowest(b), blockers));
    for (Bitboard b = side.pieces[KNIGHT]; b; b &= b - 1) add(oracle_knight_attacks[bb_lowest(b)]);
    side.attacks = all_targets;
    side.attack_count = static_cast<std::uint8_t>(entry - side.attack_list);
}

// The mover's attacked squares, without its attack list, against the
// blockers its maps use (the enemy king is seen through).
template <color c> inline void mover_attacks(Side& side, Bitboard blockers) {
    Bitboard targets = bb_pawn_attacks_a<c>(side.pieces[PAWN]) | bb_pawn_attacks_h<c>(side.pieces[PAWN]);
    for (Bitboard b = side.pieces[KING]; b; b &= b - 1) targets |= oracle_king_attacks[bb_lowest(b)];
    for (Bitboard b = side.pieces[KNIGHT]; b; b &= b - 1) targets |= oracle_knight_attacks[bb_lowest(b)];
    for (Bitboard b = side.pieces[BISHOP] | side.pieces[QUEEN]; b; b &= b - 1)
        targets |= bb_bishop_attacks(bb_lowest(b), blockers);
    for (Bitboard b = side.pieces[ROOK] | side.pieces[QUEEN]; b; b &= b - 1) targets |= bb_rook_attacks(bb_lowest(b), blockers);
    side.attacks = targets;
}

template <color us, MakeMaps maps> inline void rebuild_maps(Board& board);

// Chess960 castling: the king goes to the g- or c-file and the rook to the f-
// or d-file of their rank; either may stay where it is or land where the
// other stood. Both of the side's rights end.
template <color us> inline void castling_squares(Move move, int& king_to, int& rook_to) {
    constexpr int back = us == WHITE ? 0 : 56;
    const bool king_side = move_to(move) > move_from(move);
    king_to = back + (king_side ? 6 : 2);
    rook_to = back + (king_side ? 5 : 3);
}

// Both pieces are lifted before either lands: in Chess960 the king or the rook
// may land where the other stood.
template <color us> inline void shift_king_and_rook(Board& board, int king_from, int rook_from, int king_to, int rook_to) {
    Side& u = board.sides[us];
    board.squares[king_from] = EMPTY;
    board.squares[rook_from] = EMPTY;
    board.squares[king_to] = KING;
    board.squares[rook_to] = ROOK;
    lift<us>(u, KING, king_from);
    lift<us>(u, ROOK, rook_from);
    drop<us>(u, KING, king_to);
    drop<us>(u, ROOK, rook_to);
}

template <color us, MakeMaps maps, typename KeyHook> inline void make_castling(Board& board, Move move, KeyHook& on_key) {
    constexpr color them = opponent(us);
    constexpr Bitboard back_rank = us == WHITE ? BB_RANKS[0] : BB_RANKS[7];
    const int king_from = move_from(move), rook_from = move_to(move);
    int king_to, rook_to;
    castling_squares<us>(move, king_to, rook_to);
    const PlyState& prev = board.history[board.ply];
    const std::uint8_t next_ply = static_cast<std::uint8_t>(board.ply + 1);
    PlyState& next = board.history[next_ply];

    std::uint64_t hash = prev.hash ^ hashes[HASH_BLACK_TO_MOVE];
    if (prev.en_passant) hash ^= hashes[hash_square_index(bb_lowest(prev.en_passant))];
    const Bitboard own_rights = prev.castling & back_rank;
    for (Bitboard b = own_rights; b; b &= b - 1) hash ^= castling_keys[bb_lowest(b)];
    shift_king_and_rook<us>(board, king_from, rook_from, king_to, rook_to);
    hash ^= hashes[hash_piece_index(us, KING, king_from)] ^ hashes[hash_piece_index(us, KING, king_to)] ^
            hashes[hash_piece_index(us, ROOK, rook_from)] ^ hashes[hash_piece_index(us, ROOK, rook_to)];

    on_key(hash);
    rebuild_maps<us, maps>(board);

    next.captured = EMPTY;
    next.castling = prev.castling & ~own_rights;
    next.en_passant = 0;
    next.hash = hash;
    board.side_to_move = them;
    board.ply = next_ply;
    board.halfmove_clock = board.halfmove_clock + 1;
}

template <color us> inline void takeback_castling(Board& board, Move move) {
    const int king_from = move_from(move), rook_from = move_to(move);
    int king_to, rook_to;
    castling_squares<us>(move, king_to, rook_to);
    shift_king_and_rook<us>(board, king_to, rook_to, king_from, rook_from);
    board.side_to_move = us;
    board.ply = static_cast<std::uint8_t>(board.ply - 1);
    board.halfmove_clock = board.halfmove_clock - 1;
}

}  // namespace board_detail

inline void makemove_genmaps(Board& board) {
    Side& white = board.sides[WHITE];
    Side& black = board.sides[BLACK];
    board_detail::refresh_occupancy(board);
    const Bitboard all = white.occupied | black.occupied;
    // Sliders see through the enemy king, so it cannot retreat along a checking line.
    board_detail::genmaps_side<WHITE>(white, all & ~black.pieces[KING]);
    board_detail::genmaps_side<BLACK>(black, all & ~white.pieces[KING]);
}

template <color us, MakeMaps maps> inline void board_detail::rebuild_maps(Board& board) {
    if constexpr (maps == MAPS_BOTH) {
        makemove_genmaps(board);
    } else if constexpr (maps == MAPS_NONE) {
        refresh_occupancy(board);
    } else {
        refresh_occupancy(board);
        Side& u = board.sides[us];
        const Side& t = board.sides[opponent(us)];
        mover_attacks<us>(u, (u.occupied | t.occupied) & ~t.pieces[KING]);
    }
}

template <color us, MakeMaps maps, typename KeyHook> inline void makemove_make(Board& board, Move move, KeyHook on_key) {
    using namespace board_detail;
    constexpr color them = opponent(us);
    constexpr int up = us == WHITE ? 8 : -8;
    constexpr int corner_h = us == WHITE ? 7 : 63, corner_a = us == WHITE ? 0 : 56;
    constexpr Move kingside = us == WHITE ? MOVE_WHITE_KINGSIDE : MOVE_BLACK_KINGSIDE;
    constexpr Move queenside = us == WHITE ? MOVE_WHITE_QUEENSIDE : MOVE_BLACK_QUEENSIDE;
    constexpr Bitboard back_rank = us == WHITE ? BB_RANKS[0] : BB_RANKS[7];

    if (move & MOVE_CASTLING) [[unlikely]] {
        make_castling<us, maps>(board, move, on_key);
        return;
    }
    const int from = move_from(move), to = move_to(move), promotion = move_promotion(move);
    const piecetype moved = board.squares[from];
    const piecetype placed = promotion ? static_cast<piecetype>(promotion) : moved;
    const piecetype captured = board.squares[to];
    const PlyState& prev = board.history[board.ply];
    const std::uint8_t next_ply = static_cast<std::uint8_t>(board.ply + 1);
    PlyState& next = board.history[next_ply];
    Side& u = board.sides[us];
    Side& t = board.sides[them];
    const std::uint64_t* key = hashes;

    Bitboard castling = prev.castling;
    std::uint64_t hash = prev.hash ^ key[HASH_BLACK_TO_MOVE];
    // A rook leaving its square, or any capture there, ends that right.
    if (castling & bb_square(to)) {
        castling ^= bb_square(to);
        hash ^= castling_keys[to];
    }
    if (castling & bb_square(from)) {
        castling ^= bb_square(from);
        hash ^= castling_keys[from];
    }
    const Bitboard prev_en_passant = prev.en_passant;
    if (prev_en_passant) hash ^= key[hash_square_index(bb_lowest(prev_en_passant))];

    board.squares[from] = EMPTY;
    lift<us>(u, moved, from);
    hash ^= key[hash_piece_index(us, moved, from)];
    if (captured != EMPTY) {
        lift<them>(t, captured, to);
        t.material -= EVAL_PIECE[captured];
        t.phase -= static_cast<std::uint8_t>(EVAL_PHASE[captured]);
        hash ^= key[hash_piece_index(them, captured, to)];
    }
    board.squares[to] = placed;
    drop<us>(u, placed, to);
    hash ^= key[hash_piece_index(us, placed, to)];
    if (promotion) {
        u.material += EVAL_PIECE[promotion] - 100;
        u.phase += static_cast<std::uint8_t>(EVAL_PHASE[promotion]);
    }

    if (placed == PAWN) {
        if (prev_en_passant & bb_square(to)) {
            const int victim = to - up;
            board.squares[victim] = EMPTY;
            lift<them>(t, PAWN, victim);
            t.material -= 100;
            hash ^= key[hash_piece_index(them, PAWN, victim)];
        }
    } else if (placed == KING) {
        if (move == kingside || move == queenside) {
            const int rook_from = move == kingside ? corner_h : corner_a;
            const int rook_to = move == kingside ? corner_h - 2 : corner_a + 3;
            board.squares[rook_from] = EMPTY;
            board.squares[rook_to] = ROOK;
            lift<us>(u, ROOK, rook_from);
            drop<us>(u, ROOK, rook_to);
            hash ^= key[hash_piece_index(us, ROOK, rook_from)] ^ key[hash_piece_index(us, ROOK, rook_to)];
        }
        // Every king move ends both of its side's rights.
        for (Bitboard own = castling & back_rank; own; own &= own - 1) hash ^= castling_keys[bb_lowest(own)];
        castling &= ~back_rank;
    }

    Bitboard en_passant = 0;
    if (placed == PAWN && to - from == 2 * up) {
        const int skipped = from + up;
        // Recorded only when a pawn of theirs can take there.
        const Bitboard their_pawns = t.pieces[PAWN];
        if ((bb_pawn_attacks_a<them>(their_pawns) | bb_pawn_attacks_h<them>(their_pawns)) & bb_square(skipped)) {
            en_passant = bb_square(skipped);
            hash ^= key[hash_square_index(skipped)];
        }
    }
    on_key(hash);

    rebuild_maps<us, maps>(board);
    next.captured = captured;
    next.castling = castling;
    next.en_passant = en_passant;
    next.hash = hash;
    board.side_to_move = them;
    board.ply = next_ply;
    board.halfmove_clock = (moved == PAWN || captured != EMPTY) ? 0 : board.halfmove_clock + 1;
}

// The key after the move, leaving out what changes rarely (castling rights,
// an en passant capture or a new en passant square): a search fetches the
// table slot of a move it is about to make with it, and a slot fetched in
// vain costs only the fetch. Any move code is read safely: one that no piece
// of the position could make gives some key.
template <color us> inline std::uint64_t makemove_likely_key(const Board& board, Move move) {
    const int from = move_from(move), to = move_to(move);
    const int promotion = move_promotion(move) <= KNIGHT ? move_promotion(move) : 0;
    const piecetype moved = board.squares[from] != EMPTY ? board.squares[from] : PAWN;
    const piecetype placed = promotion ? static_cast<piecetype>(promotion) : moved;
    const piecetype captured = board.squares[to];
    const PlyState& now = board.history[board.ply];
    std::uint64_t hash = now.hash ^ hashes[HASH_BLACK_TO_MOVE];
    if (now.en_passant) hash ^= hashes[hash_square_index(bb_lowest(now.en_passant))];
    hash ^= hashes[hash_piece_index(us, moved, from)] ^ hashes[hash_piece_index(us, placed, to)];
    if (captured != EMPTY) hash ^= hashes[hash_piece_index(opponent(us), captured, to)];
    return hash;
}

// A pass (the null move): the other side moves next and an en passant square
// lapses; no piece moves, so the attack maps stay as they are.
inline std::uint64_t makemove_pass_key(const Board& board) {
    const PlyState& current = board.history[board.ply];
    std::uint64_t hash = current.hash ^ hashes[HASH_BLACK_TO_MOVE];
    if (current.en_passant) hash ^= hashes[hash_square_index(bb_lowest(current.en_passant))];
    return hash;
}

template <color us> inline void makemove_make_pass(Board& board) {
    const PlyState& current = board.history[board.ply];
    const std::uint8_t next_ply = static_cast<std::uint8_t>(board.ply + 1);
    PlyState& next = board.history[next_ply];
    const std::uint64_t hash = makemove_pass_key(board);
    next.castling = current.castling;
    next.captured = EMPTY;
    next.en_passant = 0;
    next.hash = hash;
    board.side_to_move = opponent(us);
    board.ply = next_ply;
}

template <color them> inline void makemove_takeback_pass(Board& board) {
    board.side_to_move = opponent(them);
    board.ply = static_cast<std::uint8_t>(board.ply - 1);
}

template <color them> inline void makemove_takeback(Board& board, Move move) {
    using namespace board_detail;
    constexpr color us = opponent(them);  // the colour whose move is undone
    constexpr int up = us == WHITE ? 8 : -8;
    constexpr int corner_h = us == WHITE ? 7 : 63, corner_a = us == WHITE ? 0 : 56;
    constexpr Move kingside = us == WHITE ? MOVE_WHITE_KINGSIDE : MOVE_BLACK_KINGSIDE;
    constexpr Move queenside = us == WHITE ? MOVE_WHITE_QUEENSIDE : MOVE_BLACK_QUEENSIDE;

    if (move & MOVE_CASTLING) [[unlikely]] {
        takeback_castling<us>(board, move);
        return;
    }
    const int from = move_from(move), to = move_to(move), promotion = move_promotion(move);
    const piecetype placed = board.squares[to];
    const piecetype moved = promotion ? PAWN : placed;
    const piecetype captured = board.history[board.ply].captured;
    Side& u = board.sides[us];
    Side& t = board.sides[them];

    lift<us>(u, placed, to);
    board.squares[to] = EMPTY;
    if (captured != EMPTY) {
        board.squares[to] = captured;
        drop<them>(t, captured, to);
        t.material += EVAL_PIECE[captured];
        t.phase += static_cast<std::uint8_t>(EVAL_PHASE[captured]);
    }
    board.squares[from] = moved;
    drop<us>(u, moved, from);
    if (promotion) {
        u.material -= EVAL_PIECE[promotion] - 100;
        u.phase -= static_cast<std::uint8_t>(EVAL_PHASE[promotion]);
    }
    const std::uint8_t prev_ply = static_cast<std::uint8_t>(board.ply - 1);
    if (placed == PAWN) {
        if (board.history[prev_ply].en_passant & bb_square(to)) {
            const int victim = to - up;
            board.squares[victim] = PAWN;
            drop<them>(t, PAWN, victim);
            t.material += 100;
        }
    } else if (placed == KING && (move == kingside || move == queenside)) {
        const int rook_from = move == kingside ? corner_h : corner_a;
        const int rook_to = move == kingside ? corner_h - 2 : corner_a + 3;
        board.squares[rook_to] = EMPTY;
        board.squares[rook_from] = ROOK;
        lift<us>(u, ROOK, rook_to);
        drop<us>(u, ROOK, rook_from);
    }
    board.side_to_move = us;
    board.ply = prev_ply;
    board.halfmove_clock = (moved == PAWN || captured != EMPTY) ? 0 : board.halfmove_clock - 1;
}
