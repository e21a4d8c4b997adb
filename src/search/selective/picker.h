// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search's move picker: from a node's legal moves (or its
// captures, in the quiescence search) it hands out, one at a time, the table
// move, the captures that win or hold material (best victim first, adjusted
// by capture history), the quiet moves (killers and the counter move first,
// then by their histories), and last the captures that lose material. Each
// stage is sorted only as far as it is used.
#pragma once

#include <cstdint>

#include "board/types.h"
#include "search/selective/history.h"
#include "search/selective/see.h"

namespace selective {

struct ScoredMove {
    Move move;
    int score;
};

enum PickerStage : int {
    STAGE_TABLE,
    STAGE_SPLIT,
    STAGE_GOOD_CAPTURES,
    STAGE_SCORE_QUIETS,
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

// Where the continuation histories and counter moves keep a move (castling
// by the king's landing square).
inline int move_target_square(Move m) { return (m & MOVE_CASTLING) ? castling_king_square(m) : move_to(m); }

constexpr int KILLER_SCORE = 1 << 28;
constexpr int COUNTER_SCORE = 1 << 27;

struct Picker {
    const Board& b;
    const Histories& h;
    const ContinuationRow* back1;  // continuation rows of the moves one and two plies back
    const ContinuationRow* back2;
    const ContinuationRow* back4;
    Move table_move = NO_MOVE;
    Move killer1 = NO_MOVE, killer2 = NO_MOVE, counter = NO_MOVE;
    const MoveEntry* list;
    int count;
    bool split_bad;  // losing captures wait for the end (the node search; not the quiescence search)
    PickerStage stage = STAGE_TABLE;
    bool in_bad_stage = false;  // the last move handed out was a losing capture
    ScoredMove captures[MAX_MOVES];
    ScoredMove quiets[MAX_MOVES];
    ScoredMove bad[MAX_MOVES];
    int capture_count = 0, capture_at = 0;
    int quiet_count = 0, quiet_at = 0;
    int bad_count = 0, bad_at = 0;

    Picker(const Board& board, const Histories& histories, const MoveEntry* moves, int n, Move tt, bool node_search)
        : b(board), h(histories), back1(nullptr), back2(nullptr), back4(nullptr), list(moves), count(n), split_bad(node_search) {
        for (int i = 0; i < n; ++i) {
            if (entry_move(moves[i]) == tt) {
                table_move = tt;
                break;
            }
        }
    }

    int capture_score(Move m) const {
        const piecetype victim = captured_kind(b, m);
        const int piece = piece_index(b.side_to_move, b.squares[move_from(m)]);
        int score = 16 * SEE_VALUE[victim] + (move_promotion(m) == QUEEN ? 16 * SEE_VALUE[QUEEN] : 0);
        if (victim != EMPTY) score += h.capture[piece][move_to(m)][victim] / 2;
        return score;
    }

    int quiet_score(Move m) const {
        if (m == killer1) return KILLER_SCORE + 1;
        if (m == killer2) return KILLER_SCORE;
        if (m == counter) return COUNTER_SCORE;
        if (move_promotion(m) != 0) return -HISTORY_MAX * 8;  // an under-promotion
        const int piece = piece_index(b.side_to_move, b.squares[move_from(m)]);
        const int at = piece_square(piece, move_target_square(m));
        int score = 2 * h.quiet[b.side_to_move][quiet_index(m)];
        if (back1) score += (*back1)[at];
        if (back2) score += (*back2)[at];
        if (back4) score += (*back4)[at] / 2;
        return score;
    }

    static Move take_best(ScoredMove* moves, int at, int n) {
        int best = at;
        for (int j = at + 1; j < n; ++j)
            if (moves[j].score > moves[best].score) best = j;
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
                stage = STAGE_SPLIT;
                if (table_move != NO_MOVE) return table_move;
                [[fallthrough]];
            case STAGE_SPLIT:
                for (int i = 0; i < count; ++i) {
                    const Move m = entry_move(list[i]);
                    if (m == table_move) continue;
                    if (move_is_noisy(b, m)) captures[capture_count++] = ScoredMove{m, capture_score(m)};
                    else
                        quiets[quiet_count++] = ScoredMove{m, 0};
                }
                stage = STAGE_GOOD_CAPTURES;
                [[fallthrough]];
            case STAGE_GOOD_CAPTURES:
                while (capture_at < capture_count) {
                    const int score = captures[capture_at].score;
                    const Move m = take_best(captures, capture_at, capture_count);
                    ++capture_at;
                    if (split_bad && !see_at_least(b, m, 0)) {
                        bad[bad_count++] = ScoredMove{m, score};
                        continue;
                    }
                    return m;
                }
                stage = STAGE_SCORE_QUIETS;
                [[fallthrough]];
            case STAGE_SCORE_QUIETS:
                if (!skip_quiets)
                    for (int i = 0; i < quiet_count; ++i) quiets[i].score = quiet_score(quiets[i].move);
                stage = STAGE_QUIETS;
                [[fallthrough]];
            case STAGE_QUIETS:
                if (!skip_quiets && quiet_at < quiet_count) {
                    const Move m = take_best(quiets, quiet_at, quiet_count);
                    ++quiet_at;
                    return m;
                }
                stage = STAGE_BAD_CAPTURES;
                [[fallthrough]];
            case STAGE_BAD_CAPTURES:
                if (bad_at < bad_count) {
                    in_bad_stage = true;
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
