// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search's move picker. It hands out, one at a time: the table
// move (before anything is generated; the caller finds out after making it
// whether it leaves the king attacked), then the captures, generated on
// first need, that win or hold material (best victim first, adjusted by
// capture history), then the quiet moves, generated only when they are
// reached (killers and the counter move first, then by their histories),
// and last the captures that lose material. In check every evasion comes
// from the first generation. Each stage is sorted only as far as it is used.
#pragma once

#include <cstdint>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/types.h"
#include "search/selective/history.h"
#include "search/selective/legality.h"
#include "search/selective/maps.h"
#include "search/selective/see.h"

namespace selective {

struct ScoredMove {
    Move move;
    int score;
    int history;  // of a quiet move: its histories, without the killer and counter bonus
};

enum PickerStage : int {
    STAGE_TABLE,
    STAGE_GENERATE_CAPTURES,
    STAGE_GOOD_CAPTURES,
    STAGE_GENERATE_QUIETS,
    STAGE_QUIETS,
    STAGE_BAD_CAPTURES,
    STAGE_DONE
};

// Moves that change the material (or promote to a queen) come with the captures.
inline bool move_is_noisy(const Board& b, Move m) {
    if (m & MOVE_CASTLING) return false;
    if (move_promotion(m) == QUEEN) return true;
    if (b.squares[move_to(m)] != EMPTY) return true;
    return b.squares[move_from(m)] == PAWN && (move_from(m) & 7) != (move_to(m) & 7);
}

// The piece kind a capture takes (a pawn for en passant, none for a plain promotion).
inline piecetype captured_kind(const Board& b, Move m) {
    if (m & MOVE_CASTLING) return EMPTY;
    const piecetype victim = b.squares[move_to(m)];
    if (victim != EMPTY) return victim;
    return b.squares[move_from(m)] == PAWN && (move_from(m) & 7) != (move_to(m) & 7) ? PAWN : EMPTY;
}

constexpr int KILLER_SCORE = 1 << 28;
constexpr int COUNTER_SCORE = 1 << 27;

// What kind of move the picker handed out last.
enum PickedKind : int { PICKED_TABLE, PICKED_CAPTURE, PICKED_QUIET, PICKED_BAD_CAPTURE };

template <color us> struct Picker {
    const Board& b;
    NodeMaps& maps;
    const Histories& h;
    const ContinuationRow* back1 = nullptr;  // continuation rows of the moves one and two plies back
    const ContinuationRow* back2 = nullptr;
    Move table_move;
    Move killer1 = NO_MOVE, killer2 = NO_MOVE, counter = NO_MOVE;
    bool checked;
    bool node_search;  // quiet moves and losing captures come too (not in the quiescence search)
    PickerStage stage = STAGE_TABLE;
    PickedKind kind = PICKED_TABLE;
    int history = 0;  // of the quiet move handed out last
    Bitboard threat_squares = 0;
    bool threats_known = false;
    ScoredMove captures[MAX_MOVES];
    ScoredMove quiets[MAX_MOVES];
    ScoredMove bad[MAX_MOVES];
    int capture_count = 0, capture_at = 0;
    int quiet_count = 0, quiet_at = 0;
    int bad_count = 0, bad_at = 0;

    // The table move is kept only when a piece can make it; in the
    // quiescence search out of check only a noisy one. Castling, whose
    // legality needs the attack maps, only when the generator writes it.
    Picker(const Board& board, NodeMaps& node_maps, const Histories& histories, Move tt, bool in_check, bool full)
        : b(board), maps(node_maps), h(histories), table_move(NO_MOVE), checked(in_check), node_search(full) {
        if (is_castling(tt)) {
            if (full && !in_check && castling_is_generated(tt)) table_move = tt;
        } else if (move_is_pseudo_legal<us>(b, tt) && (full || in_check || move_is_noisy(b, tt))) {
            table_move = tt;
        }
    }

    // Castling: flagged in Chess960, else the king's two-square step.
    bool is_castling(Move m) const {
        if (m & MOVE_CASTLING) return true;
        const int from = move_from(m), to = move_to(m);
        return m != NO_MOVE && (b.sides[us].pieces[KING] & bb_square(from)) && (to - from == 2 || from - to == 2);
    }

    // Rare (a side castles once), so the legal moves are simply generated.
    bool castling_is_generated(Move m) {
        maps.need();
        return parsing_is_valid_move(b, m);
    }

    int capture_score(Move m) const {
        const piecetype victim = captured_kind(b, m);
        const int piece = piece_index(us, b.squares[move_from(m)]);
        int score = 16 * SEE_VALUE[victim] + (move_promotion(m) == QUEEN ? 16 * SEE_VALUE[QUEEN] : 0);
        if (victim != EMPTY) score += h.capture[piece][move_to(m)][victim] / 2;
        return score;
    }

    // The squares the other side attacks, read from this node's maps once;
    // the board is the same again after each child, though its maps are not.
    Bitboard threats() {
        if (!threats_known) {
            maps.need();
            threat_squares = b.sides[opponent(us)].attacks;
            threats_known = true;
        }
        return threat_squares;
    }

    int quiet_history(Move m) {
        const int at = piece_square(piece_index(us, b.squares[move_from(m)]), move_target_square(m));
        int score = 2 * h.quiet[us][threat_index(m, threats())][quiet_index(m)];
        if (back1) score += (*back1)[at];
        if (back2) score += (*back2)[at];
        return score;
    }

    void add_quiet(Move m) {
        ScoredMove& q = quiets[quiet_count++];
        q.move = m;
        q.history = move_promotion(m) != 0 ? -HISTORY_MAX * 8 : quiet_history(m);  // an under-promotion goes last
        q.score = m == killer1 ? KILLER_SCORE + 1 : m == killer2 ? KILLER_SCORE : m == counter ? COUNTER_SCORE : q.history;
    }

    void generate_captures() {
        MoveEntry list[MAX_MOVES];
        maps.need();
        const int n = movegen_generate<us, false>(b, list);  // every evasion when in check
        for (int i = 0; i < n; ++i) {
            const Move m = entry_move(list[i]);
            if (m == table_move) continue;
            if (move_is_noisy(b, m)) captures[capture_count++] = ScoredMove{m, capture_score(m), 0};
            else if (node_search || checked)
                add_quiet(m);  // a knight promotion push, or a quiet evasion
        }
    }

    void generate_quiets() {
        if (!checked) {
            MoveEntry list[MAX_MOVES];
            maps.need();
            const int n = movegen_quiets<us>(b, list);
            for (int i = 0; i < n; ++i)
                if (entry_move(list[i]) != table_move) add_quiet(entry_move(list[i]));
        }
    }

    // Brings the best of moves[at..n) to moves[at].
    static Move take_best(ScoredMove* moves, int at, int n) {
        // Without branches: which move is best is data the predictor cannot learn.
        int best = at, best_score = moves[at].score;
        for (int j = at + 1; j < n; ++j) {
            const int score = moves[j].score;
            best = score > best_score ? j : best;
            best_score = score > best_score ? score : best_score;
        }
        const ScoredMove chosen = moves[best];
        moves[best] = moves[at];
        moves[at] = chosen;
        return chosen.move;
    }

    // The next move, or NO_MOVE when none is left; with skip_quiets the
    // quiet moves not yet handed out are passed over.
    Move next(bool skip_quiets) {
        switch (stage) {
            case STAGE_TABLE:
                stage = STAGE_GENERATE_CAPTURES;
                if (table_move != NO_MOVE) {
                    kind = PICKED_TABLE;
                    return table_move;
                }
                [[fallthrough]];
            case STAGE_GENERATE_CAPTURES:
                generate_captures();
                stage = STAGE_GOOD_CAPTURES;
                [[fallthrough]];
            case STAGE_GOOD_CAPTURES:
                while (capture_at < capture_count) {
                    const int score = captures[capture_at].score;
                    const Move m = take_best(captures, capture_at, capture_count);
                    ++capture_at;
                    if (node_search && !see_at_least(b, m, 0)) {
                        bad[bad_count++] = ScoredMove{m, score, 0};
                        continue;
                    }
                    kind = PICKED_CAPTURE;
                    return m;
                }
                if (!node_search && !checked) {
                    stage = STAGE_DONE;
                    return NO_MOVE;
                }
                stage = STAGE_GENERATE_QUIETS;
                [[fallthrough]];
            case STAGE_GENERATE_QUIETS:
                if (skip_quiets && !checked) {
                    stage = STAGE_BAD_CAPTURES;
                    return next(skip_quiets);
                }
                generate_quiets();
                stage = STAGE_QUIETS;
                [[fallthrough]];
            case STAGE_QUIETS:
                if (!skip_quiets && quiet_at < quiet_count) {
                    // best first: most nodes try only a few of their quiet moves
                    take_best(quiets, quiet_at, quiet_count);
                    kind = PICKED_QUIET;
                    history = quiets[quiet_at].history;
                    return quiets[quiet_at++].move;
                }
                stage = STAGE_BAD_CAPTURES;
                [[fallthrough]];
            case STAGE_BAD_CAPTURES:
                if (bad_at < bad_count) {
                    kind = PICKED_BAD_CAPTURE;
                    return bad[bad_at++].move;
                }
                stage = STAGE_DONE;
                [[fallthrough]];
            case STAGE_DONE: return NO_MOVE;
        }
        return NO_MOVE;
    }
};

}  // namespace selective
