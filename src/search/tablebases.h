// SPDX-License-Identifier: GPL-3.0-or-later
// Syzygy endgame tablebases, read through the Fathom library (libfathom):
// loading and releasing the tables, the win/draw/loss probe for the node
// searches, the ranking of the root moves by distance to zeroing (DTZ), the
// settings behind the Syzygy options and the count of probes that hit. It
// knows no search: any search uses it as follows.
//
// At the root (once per search, before the first iteration): when
// tablebases_root_applies(board), hand the legal root moves (after any
// "searchmoves" filter) to tablebases_rank_root. It keeps, in place, only the
// moves that keep the best outcome and returns that outcome; search only
// those. A win keeps the moves of the shortest DTZ, so every move zeroes the
// fifty-move counter sooner and the win comes within the rule (with
// Syzygy50MoveRule on; without it, eventually); a loss keeps the moves of the
// longest DTZ; a draw, cursed win or blessed loss keeps every move that holds
// it. Show tablebases_score(outcome, 0, draw) as the root's score unless the
// search proves a mate.
//
// In the node search (never at the root): probe with tablebases_probe_wdl
// only where tablebases_node_applies(board, depth) holds: right after a
// capture or pawn move (fifty-move counter zero), no castling right, at most
// min(SyzygyProbeLimit, largest table) pieces, depth >= SyzygyProbeDepth.
// The first test is one relaxed load, so without tables a node pays nothing
// more. A hit (anything but TABLEBASE_FAILED) scores
// tablebases_score(wdl, ply, draw), ply counted from the root and draw the
// search's own draw score (contempt): a win is TABLEBASE_WIN_SCORE - ply (so a
// nearer win is better), a loss its negative, both below the mate scores
// (>= 9999 in the classic search) and above every evaluation; a cursed win is
// the draw plus one and a blessed loss the draw minus one (draws under the
// rule, though the opponent may still go wrong). A draw, cursed win or
// blessed loss is exact: return it and store it as an exact score. A win is a
// lower bound (a mate may be better): return it when it reaches beta and store
// it as a lower bound; a loss is an upper bound: return it when it is at or
// below alpha and store it as an upper bound. Otherwise search the node as
// usual. A table that keeps mate scores relative to the node (ply added on
// store, taken off on probe) treats scores of the tablebase range
// (tablebases_is_decisive) the same way; the classic search stores scores
// as they are, as it does its mates: a transposed win stays in the range.
//
// The WDL probe and the root ranking may be called from any thread (the
// library, built without its own locking, is called under one lock). Load
// and release only while no search runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/types.h"

// From the side to move's view, worst first; the order compares outcomes.
enum TablebaseWdl : std::int8_t {
    TABLEBASE_LOSS = 0,
    TABLEBASE_BLESSED_LOSS = 1,  // lost, but drawn under the fifty-move rule
    TABLEBASE_DRAW = 2,
    TABLEBASE_CURSED_WIN = 3,  // won, but drawn under the fifty-move rule
    TABLEBASE_WIN = 4,
    TABLEBASE_FAILED = 5,  // not in the tables (or no table for it)
};

constexpr std::int16_t TABLEBASE_WIN_SCORE = 9800;
constexpr int TABLEBASE_MAX_PLY = 256;  // wins lie in [WIN_SCORE - MAX_PLY, WIN_SCORE]

// ---- loading ----
struct TablebaseLoad {
    int tables;   // WDL tables found
    int largest;  // pieces of the largest; 0 without tables
};
// Releases the tables in use, then loads those of the folders named (separated
// by ':', on Windows by ';'). An empty text, a folder that does not exist or
// one without tables leaves none loaded. Never while a search runs.
TablebaseLoad tablebases_load(const char* paths);
void tablebases_release();
int tablebases_largest();

// ---- settings (the Syzygy options) ----
void tablebases_set_probe_depth(int depth);   // SyzygyProbeDepth, 1 - 100
void tablebases_set_probe_limit(int pieces);  // SyzygyProbeLimit, 0 - 7
void tablebases_set_rule50(bool on);          // Syzygy50MoveRule
int tablebases_probe_depth();
int tablebases_probe_limit();
bool tablebases_rule50();

// ---- probes ----
namespace tablebase_detail {
// min(probe limit, largest table): the node search's largest piece count, 0
// without tables.
extern std::atomic<int> node_pieces;
extern std::atomic<int> probe_depth;
}  // namespace tablebase_detail

inline int tablebases_piece_count(const Board& b) { return bb_count(b.sides[WHITE].occupied | b.sides[BLACK].occupied); }

inline bool tablebases_node_applies(const Board& b, int depth) {
    const int pieces = tablebase_detail::node_pieces.load(std::memory_order_relaxed);
    if (pieces == 0 || b.halfmove_clock != 0 || b.history[b.ply].castling != 0) return false;
    return tablebases_piece_count(b) <= pieces && depth >= tablebase_detail::probe_depth.load(std::memory_order_relaxed);
}

// Tables loaded, no more pieces than the largest, no castling right.
bool tablebases_root_applies(const Board& b);

// The position's value from the WDL tables, with Syzygy50MoveRule applied
// (off: cursed wins are wins, blessed losses losses). The tables hold values
// for a fresh fifty-move counter: a position whose counter is not zero, or
// with a castling right, fails. Counts a hit.
TablebaseWdl tablebases_probe_wdl(const Board& b);

// Filters moves[0 .. count) in place to the moves that keep the best outcome
// (see above), with the root's fifty-move counter and Syzygy50MoveRule
// applied, and returns that outcome. On TABLEBASE_FAILED (no DTZ table, a
// move the tables do not know) the moves are left as they were.
TablebaseWdl tablebases_rank_root(const Board& b, Move* moves, int& count);

// Probes that hit since the last reset (every thread's).
std::uint64_t tablebases_hits();
void tablebases_reset_hits();

// ---- scores ----
inline std::int16_t tablebases_score(TablebaseWdl wdl, int ply, std::int16_t draw) {
    switch (wdl) {
        case TABLEBASE_WIN: return static_cast<std::int16_t>(TABLEBASE_WIN_SCORE - ply);
        case TABLEBASE_LOSS: return static_cast<std::int16_t>(ply - TABLEBASE_WIN_SCORE);
        case TABLEBASE_CURSED_WIN: return static_cast<std::int16_t>(draw + 1);
        case TABLEBASE_BLESSED_LOSS: return static_cast<std::int16_t>(draw - 1);
        default: return draw;
    }
}

inline bool tablebases_is_decisive(std::int16_t score) {
    const int magnitude = score < 0 ? -score : score;
    return magnitude >= TABLEBASE_WIN_SCORE - TABLEBASE_MAX_PLY && magnitude <= TABLEBASE_WIN_SCORE;
}
