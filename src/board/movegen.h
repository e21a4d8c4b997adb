// SPDX-License-Identifier: GPL-3.0-or-later
// Move generation: the legal moves, the capture set, or only their number.
// Inline, so that the search and perft can inline it into their loops.
#pragma once

#include <cstdint>

#include "board/tables.h"
#include "board/types.h"

// ---- move generation: legal moves, or the capture set when all_moves is false ----
template <color us, bool all_moves> std::uint8_t movegen_generate(const Board& board, MoveEntry* list);
// The legal moves outside the capture set, for a side that is not in check:
// moves to empty squares, castling, and pushes that promote to a rook or a
// bishop. With the capture set they make up every legal move.
template <color us> std::uint8_t movegen_quiets(const Board& board, MoveEntry* list);
// The number of entries movegen_generate<us, true> would write, without writing them.
template <color us> int movegen_count(const Board& board);
// The legal moves of the side to move.
inline std::uint8_t movegen_legal(const Board& board, MoveEntry* list);
template <piecetype kind> void movegen_add_attacks(MoveEntry** cursor, Bitboard pieces, Bitboard blockers, Bitboard mask);

// ---- move generation ----
namespace board_detail {

enum gen_mode : int { GEN_ALL, GEN_CAPTURES, GEN_COUNT, GEN_QUIETS };
// The pieces a pawn push onto the last rank is written for.
enum promotion_set : int { PROMOTE_ALL, PROMOTE_QUEEN_KNIGHT, PROMOTE_ROOK_BISHOP };

// Writes entries through a moving cursor, or only counts them.
template <int mode> struct MoveSink {
    MoveEntry* cursor;
    int count = 0;

    void add(int from, int to, int promotion = 0) {
        if constexpr (mode == GEN_COUNT) ++count;
        else
            *cursor++ = make_move(from, to, promotion);
    }
    void castle(int king, int rook) {
        if constexpr (mode == GEN_COUNT) ++count;
        else
            *cursor++ = static_cast<Move>(make_move(king, rook) | MOVE_CASTLING);
    }
    void targets(int from, Bitboard targets) {
        if constexpr (mode == GEN_COUNT) {
            count += bb_count(targets);
        } else {
            for (; targets; targets &= targets - 1) *cursor++ = make_move(from, bb_lowest(targets));
        }
    }
    // Knights, then bishops and queens along diagonals, then rooks and queens
    // along lines, each kind in ascending square order, onto the mask.
    void piece_moves(const Side& side, Bitboard movable, Bitboard all, Bitboard mask) {
        for (Bitboard b = side.pieces[KNIGHT] & movable; b; b &= b - 1) {
            const int s = bb_lowest(b);
            targets(s, oracle_knight_attacks[s] & mask);
        }
        for (Bitboard b = (side.pieces[BISHOP] | side.pieces[QUEEN]) & movable; b; b &= b - 1) {
            const int s = bb_lowest(b);
            targets(s, bb_bishop_attacks(s, all) & mask);
        }
        for (Bitboard b = (side.pieces[ROOK] | side.pieces[QUEEN]) & movable; b; b &= b - 1) {
            const int s = bb_lowest(b);
            targets(s, bb_rook_attacks(s, all) & mask);
        }
    }
    // Pawn moves given by their target squares, `step` squares from the
    // origin; a move onto the last rank is written once per promotion piece:
    // queen, knight, rook, bishop, or only the first two or the last two.
    template <int promotions = PROMOTE_ALL> void pawns(Bitboard targets, int step, Bitboard last_rank) {
        if constexpr (mode == GEN_COUNT) {
            count += bb_count(targets) + (promotions == PROMOTE_ALL ? 3 : 1) * bb_count(targets & last_rank);
        } else {
            for (; targets; targets &= targets - 1) {
                const int to = bb_lowest(targets), from = to - step;
                if (bb_square(to) & last_rank) {
                    if (promotions != PROMOTE_ROOK_BISHOP) {
                        *cursor++ = make_move(from, to, QUEEN);
                        *cursor++ = make_move(from, to, KNIGHT);
                    }
                    if (promotions != PROMOTE_QUEEN_KNIGHT) {
                        *cursor++ = make_move(from, to, ROOK);
                        *cursor++ = make_move(from, to, BISHOP);
                    }
                } else {
                    *cursor++ = make_move(from, to);
                }
            }
        }
    }
};

template <color us, int mode> inline int generate(const Board& board, MoveEntry* list) {
    constexpr color them = opponent(us);
    constexpr int up = us == WHITE ? 8 : -8;
    constexpr int h_step = us == WHITE ? 9 : -7, a_step = us == WHITE ? 7 : -9;
    constexpr Bitboard last_rank = us == WHITE ? BB_RANKS[7] : BB_RANKS[0];
    constexpr Bitboard third_rank = us == WHITE ? BB_RANKS[2] : BB_RANKS[5];
    // The diagonal line of the h-side and of the a-side capture.
    constexpr int h_line = us == WHITE ? LINE_DIAGONAL : LINE_ANTIDIAGONAL;
    constexpr int a_line = us == WHITE ? LINE_ANTIDIAGONAL : LINE_DIAGONAL;
    constexpr bool quiet = mode != GEN_CAPTURES;
    constexpr bool captures = mode != GEN_QUIETS;
    // The promotions of pushes in the modes with quiet moves.
    constexpr int push_promotions = mode == GEN_QUIETS ? PROMOTE_ROOK_BISHOP : PROMOTE_ALL;

    const Side& u = board.sides[us];
    const Side& t = board.sides[them];
    MoveSink<mode> out{list};
    const int k = bb_lowest(u.pieces[KING]);
    const Bitboard all = u.occupied | t.occupied;
    const Bitboard empty = ~all;
    const Bitboard their_king = t.pieces[KING];
    const Bitboard enemies = t.occupied & ~their_king;  // a king is never captured
    const Bitboard not_ours = ~u.occupied & ~their_king;
    const Bitboard their_lines = t.pieces[ROOK] | t.pieces[QUEEN];
    const Bitboard their_diagonals = t.pieces[BISHOP] | t.pieces[QUEEN];
    const Bitboard king_moves = oracle_king_attacks[k] & not_ours & ~t.attacks;

    Bitboard checkers = 0;
    if (t.attacks & bb_square(k)) {
        checkers = (oracle_knight_attacks[k] & t.pieces[KNIGHT]) |
                   ((bb_pawn_attacks_a<us>(bb_square(k)) | bb_pawn_attacks_h<us>(bb_square(k))) & t.pieces[PAWN]) |
                   (bb_rook_attacks(k, all) & their_lines) | (bb_bishop_attacks(k, all) & their_diagonals) |
                   (oracle_king_attacks[k] & their_king);
        if (checkers & (checkers - 1)) {
            out.targets(k, king_moves);
            return mode == GEN_COUNT ? out.count : static_cast<int>(out.cursor - list);
        }
    }

    // Pieces standing alone between our king and a slider of theirs.
    Bitboard pinned = 0;
    for (Bitboard snipers = ((lines[k][LINE_FILE] | lines[k][LINE_RANK]) & their_lines) |
                            ((lines[k][LINE_DIAGONAL] | lines[k][LINE_ANTIDIAGONAL]) & their_diagonals);
         snipers; snipers &= snipers - 1) {
        const Bitboard inside = between[k][bb_lowest(snipers)] & all;
        if (inside && !(inside & (inside - 1))) pinned |= inside & u.occupied;
    }
    const Bitboard pawns = u.pieces[PAWN] & ~pinned;
    const Bitboard en_passant = board.history[board.ply].en_passant;

    // En passant, h-side and a-side, for a given set of capturing pawns: only
    // when the king is not left attacked along a line through the two pawns'
    // squares (the rank, or a diagonal through the captured pawn).
    auto en_passant_targets = [&](Bitboard capturers, Bitboard& h_target, Bitboard& a_target) {
        h_target = a_target = 0;
        if (!en_passant || (all & en_passant)) return;  // a capture there would take what stands on it
        const int target = bb_lowest(en_passant), victim = target - up;
        auto safe = [&](Bitboard pawn) {
            const Bitboard occupancy = (all ^ pawn ^ bb_square(victim)) | en_passant;
            return !(bb_rook_attacks(k, occupancy) & their_lines) && !(bb_bishop_attacks(k, occupancy) & their_diagonals);
        };
        const Bitboard h_pawn = bb_pawn_attacks_a<them>(en_passant) & capturers;
        const Bitboard a_pawn = bb_pawn_attacks_h<them>(en_passant) & capturers;
        if (h_pawn && safe(h_pawn)) h_target = en_passant;
        if (a_pawn && safe(a_pawn)) a_target = en_passant;
    };

    if (checkers) {
        const int checker = bb_lowest(checkers);
        const Bitboard evasions = (checkers | between[k][checker]) & ~their_king;
        Bitboard ep_h = 0, ep_a = 0;
        if (en_passant && (evasions & (en_passant | bb_square(bb_lowest(en_passant) - up))))
            en_passant_targets(pawns, ep_h, ep_a);
        out.pawns(bb_pawn_attacks_h<us>(pawns) & ((enemies & evasions) | ep_h), h_step, last_rank);
        out.pawns(bb_pawn_attacks_a<us>(pawns) & ((enemies & evasions) | ep_a), a_step, last_rank);
        const Bitboard single = bb_pawn_push<us>(pawns) & empty;
        out.pawns(bb_pawn_push<us>(single & third_rank) & empty & evasions, 2 * up, last_rank);
        out.pawns(single & evasions, up, last_rank);
        out.piece_moves(u, ~pinned, all, evasions);
        out.targets(k, king_moves);
        return mode == GEN_COUNT ? out.count : static_cast<int>(out.cursor - list);
    }

    const Bitboard targets = quiet ? (captures ? not_ours : empty) : enemies;
    if (pinned) {
        if constexpr (captures) {
            // Pinned pawns capture only along their pin diagonal.
            const Bitboard h_pinned = u.pieces[PAWN] & pinned & lines[k][h_line];
            const Bitboard a_pinned = u.pieces[PAWN] & pinned & lines[k][a_line];
            Bitboard ep_h = 0, ep_a = 0;
            if (en_passant && (h_pinned | a_pinned)) {
                Bitboard unused;
                en_passant_targets(h_pinned, ep_h, unused);
                en_passant_targets(a_pinned, unused, ep_a);
            }
            out.pawns(bb_pawn_attacks_h<us>(h_pinned) & (enemies | ep_h), h_step, last_rank);
            out.pawns(bb_pawn_attacks_a<us>(a_pinned) & (enemies | ep_a), a_step, last_rank);
        }
        if constexpr (quiet) {
            const Bitboard file_pinned = u.pieces[PAWN] & pinned & lines[k][LINE_FILE];
            const Bitboard single = bb_pawn_push<us>(file_pinned) & empty;
            out.pawns(bb_pawn_push<us>(single & third_rank) & empty, 2 * up, last_rank);
            out.template pawns<push_promotions>(single, up, last_rank);
        }
        // Pinned sliders move along their pin line only.
        auto along = [&](Bitboard movers, int line, bool diagonal) {
            for (; movers; movers &= movers - 1) {
                const int s = bb_lowest(movers);
                const Bitboard reach = diagonal ? bb_bishop_attacks(s, all) : bb_rook_attacks(s, all);
                out.targets(s, reach & lines[k][line] & targets);
            }
        };
        const Bitboard diagonal_movers = (u.pieces[BISHOP] | u.pieces[QUEEN]) & pinned;
        const Bitboard line_movers = (u.pieces[ROOK] | u.pieces[QUEEN]) & pinned;
        along(diagonal_movers & lines[k][LINE_DIAGONAL], LINE_DIAGONAL, true);
        along(diagonal_movers & lines[k][LINE_ANTIDIAGONAL], LINE_ANTIDIAGONAL, true);
        along(line_movers & lines[k][LINE_FILE], LINE_FILE, false);
        along(line_movers & lines[k][LINE_RANK], LINE_RANK, false);
    }

    if constexpr (captures) {
        Bitboard ep_h = 0, ep_a = 0;
        en_passant_targets(pawns, ep_h, ep_a);
        out.pawns(bb_pawn_attacks_h<us>(pawns) & (enemies | ep_h), h_step, last_rank);
        out.pawns(bb_pawn_attacks_a<us>(pawns) & (enemies | ep_a), a_step, last_rank);
    }
    const Bitboard single = bb_pawn_push<us>(pawns) & empty;
    if constexpr (quiet) {
        out.pawns(bb_pawn_push<us>(single & third_rank) & empty, 2 * up, last_rank);
        out.template pawns<push_promotions>(single, up, last_rank);
    } else {
        out.template pawns<PROMOTE_QUEEN_KNIGHT>(single & last_rank, up, last_rank);
    }
    out.piece_moves(u, ~pinned, all, targets);
    if constexpr (quiet) {
        // Castling needs the king and the rook on their squares, whatever the rights say.
        constexpr int e1 = us == WHITE ? 4 : 60;
        constexpr Bitboard corner_a = bb_square(e1 - 4), corner_h = bb_square(e1 + 3);
        constexpr Bitboard queenside_path = bb_square(e1 - 1) | bb_square(e1 - 2) | bb_square(e1 - 3);
        constexpr Bitboard queenside_safe = bb_square(e1 - 1) | bb_square(e1 - 2);
        constexpr Bitboard kingside_path = bb_square(e1 + 1) | bb_square(e1 + 2);
        const Bitboard castling = board.history[board.ply].castling;
        if (castling && board.chess960) {
            constexpr int back = us == WHITE ? 0 : 56;
            constexpr Bitboard back_rank = us == WHITE ? BB_RANKS[0] : BB_RANKS[7];
            // Queen side first: the rook squares in ascending order.
            for (Bitboard rights = (bb_square(k) & back_rank) ? castling & back_rank & u.pieces[ROOK] : 0; rights;
                 rights &= rights - 1) {
                const int rook = bb_lowest(rights);
                const bool king_side = rook > k;
                const int king_to = back + (king_side ? 6 : 2), rook_to = back + (king_side ? 5 : 3);
                const Bitboard movers = bb_square(k) | bb_square(rook);
                // Every square the king crosses or lands on is free and not attacked.
                const Bitboard king_path = between[k][king_to] | bb_square(king_to);
                const Bitboard rook_path = between[rook][rook_to] | bb_square(rook_to);
                if (((king_path | rook_path) & all & ~movers) || (t.attacks & king_path)) continue;
                // The castling rook may have hidden a rook or queen of theirs
                // on the rank from the king's landing square.
                const Bitboard after = (all ^ movers) | bb_square(king_to) | bb_square(rook_to);
                if (bb_rook_attacks(king_to, after) & back_rank & their_lines) continue;
                out.castle(k, rook);
            }
        } else if (castling && k == e1) {
            if ((castling & corner_a) && (u.pieces[ROOK] & corner_a) && !(all & queenside_path) && !(t.attacks & queenside_safe))
                out.add(e1, e1 - 2);
            if ((castling & corner_h) && (u.pieces[ROOK] & corner_h) && !(all & kingside_path) && !(t.attacks & kingside_path))
                out.add(e1, e1 + 2);
        }
    }
    out.targets(k, king_moves & targets);
    return mode == GEN_COUNT ? out.count : static_cast<int>(out.cursor - list);
}

}  // namespace board_detail

template <color us, bool all_moves> inline std::uint8_t movegen_generate(const Board& board, MoveEntry* list) {
    constexpr auto kind = all_moves ? board_detail::GEN_ALL : board_detail::GEN_CAPTURES;
    return static_cast<std::uint8_t>(board_detail::generate<us, kind>(board, list));
}

template <color us> inline std::uint8_t movegen_quiets(const Board& board, MoveEntry* list) {
    return static_cast<std::uint8_t>(board_detail::generate<us, board_detail::GEN_QUIETS>(board, list));
}

template <color us> inline int movegen_count(const Board& board) {
    return board_detail::generate<us, board_detail::GEN_COUNT>(board, nullptr);
}

template <piecetype kind> inline void movegen_add_attacks(MoveEntry** cursor, Bitboard pieces, Bitboard blockers, Bitboard mask) {
    static_assert(kind == BISHOP || kind == ROOK || kind == QUEEN);
    for (; pieces; pieces &= pieces - 1) {
        const int s = bb_lowest(pieces);
        Bitboard reach = kind == BISHOP ? bb_bishop_attacks(s, blockers)
                         : kind == ROOK ? bb_rook_attacks(s, blockers)
                                        : bb_queen_attacks(s, blockers);
        for (reach &= mask; reach; reach &= reach - 1) *(*cursor)++ = make_move(s, bb_lowest(reach));
    }
}

inline std::uint8_t movegen_legal(const Board& board, MoveEntry* list) {
    return with_side_to_move(board, [&]<color us>() { return movegen_generate<us, true>(board, list); });
}
