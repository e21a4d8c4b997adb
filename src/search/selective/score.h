// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search's scores: centipawns from the side to move, with
// mates counted in plies from the root. Every score fits a signed 16-bit
// table field.
#pragma once

#include <cstdint>

namespace selective {

// The deepest ply a search line reaches; the board's history ring of 256
// plies holds the game before the root as well.
constexpr int MAX_PLY = 200;

constexpr int SCORE_INFINITE = 32001;
constexpr int SCORE_NONE = 32002;  // no score (an evaluation not stored)
constexpr int SCORE_MATE = 32000;  // mate at the root itself
// Scores from here up are mates within the search's reach: printed as
// "mate N", stored in the table relative to the ply.
constexpr int SCORE_MATE_IN_MAX = SCORE_MATE - MAX_PLY;
// A won position that is not a proven mate (an endgame table's win) stays
// below every mate.
constexpr int SCORE_WIN = SCORE_MATE_IN_MAX - 1;
constexpr int SCORE_WIN_IN_MAX = SCORE_WIN - MAX_PLY;
// Static evaluations are kept within this, so that no centipawn score ever
// reads as a won or mated position.
constexpr int EVAL_LIMIT = 9900;

constexpr int mate_in(int ply) { return SCORE_MATE - ply; }
constexpr int mated_in(int ply) { return -SCORE_MATE + ply; }
constexpr bool is_mate(int score) { return score >= SCORE_MATE_IN_MAX || score <= -SCORE_MATE_IN_MAX; }
// A mate or a table win/loss: a score that is not a centipawn estimate.
constexpr bool is_decisive(int score) { return score >= SCORE_WIN_IN_MAX || score <= -SCORE_WIN_IN_MAX; }

// Moves to mate from the root as UCI prints them: positive when the side to
// move mates, negative when it is mated.
constexpr int mate_moves(int score) { return score > 0 ? (SCORE_MATE - score + 1) / 2 : -((SCORE_MATE + score) / 2); }

// The table holds decisive scores as distances from the node that stores
// them, so that a position met at another ply reads its own distance.
constexpr int score_to_table(int score, int ply) {
    if (score >= SCORE_WIN_IN_MAX) return score + ply;
    if (score <= -SCORE_WIN_IN_MAX) return score - ply;
    return score;
}
constexpr int score_from_table(int score, int ply) {
    if (score == SCORE_NONE) return SCORE_NONE;
    if (score >= SCORE_WIN_IN_MAX) return score - ply;
    if (score <= -SCORE_WIN_IN_MAX) return score + ply;
    return score;
}

constexpr int clamp_eval(int score) { return score > EVAL_LIMIT ? EVAL_LIMIT : score < -EVAL_LIMIT ? -EVAL_LIMIT : score; }

}  // namespace selective
