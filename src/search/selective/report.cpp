// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search's progress lines, in the fields GUIs read.
#include "search/selective/report.h"

#include <cstdio>
#include <cstring>

#include "board/clock.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "search/search.h"
#ifdef VELTRANE_SYZYGY
#include "search/tablebases.h"
#endif

namespace selective {

namespace {

// Bytes for the text of one printed line of moves, the closing zero included; append measures
// against it, so a buffer handed to append must be this large.
constexpr int LINE_TEXT = 8192;
constexpr int TABLE_EXTENSION_PLIES = 2;

// Generates the full legal list and looks for the move in it. That is slow for a search, but here
// it runs only for a table move that is about to be printed.
bool is_legal(const Board& b, Move m) {
    MoveEntry list[MAX_MOVES];
    const int n = movegen_legal(b, list);
    for (int i = 0; i < n; ++i)
        if (entry_move(list[i]) == m) return true;
    return false;
}

// Adds a piece whole or not at all, so a move is never cut in half. The length leaves out the
// closing zero, which is copied along with the piece: at length 8186 a piece of four still fits,
// at 8188 it is dropped.
void append(char* text, std::size_t& length, const char* piece) {
    const std::size_t n = std::strlen(piece);
    if (length + n + 1 >= LINE_TEXT) return;
    std::memcpy(text + length, piece, n + 1);
    length += n;
}

// The centipawns a tablebase win is shown with, less its distance in plies:
// above every evaluation, below 10000, where GUIs show a won position.
constexpr int TABLE_WIN_CP = 9800;

// Mates are tested first, so the centipawn branches never see one. A decisive score loses its
// distance from SCORE_WIN: SCORE_WIN - 12 prints as cp 9788, and its negative as cp -9788.
void format_score(char* text, std::size_t size, int score, bool lower, bool upper) {
    if (is_mate(score)) std::snprintf(text, size, "mate %d", mate_moves(score));
    else if (is_decisive(score))
        std::snprintf(text, size, "cp %d", score > 0 ? TABLE_WIN_CP - (SCORE_WIN - score) : -TABLE_WIN_CP + (SCORE_WIN + score));
    else
        std::snprintf(text, size, "cp %d", score);
    // The size given to strncat counts only the characters added, so one byte is held back for the
    // closing zero.
    if (lower) std::strncat(text, " lowerbound", size - std::strlen(text) - 1);
    else if (upper)
        std::strncat(text, " upperbound", size - std::strlen(text) - 1);
}

// A rank of 0 leaves the multipv field out.
void print_line(Worker& w, const RootMove& rm, int depth, int rank, int score, bool lower, bool upper) {
    const SharedSearch& s = *w.search;
    Move line[MAX_PLY + TABLE_EXTENSION_PLIES + 1];
    const int length = report_printed_line(w, rm, line);
    char text[LINE_TEXT];
    std::size_t used = 0;
    text[0] = 0;
    for (int i = 0; i < length; ++i) {
        char move[8];
        parsing_move_to_text(line[i], move);
        if (i > 0) append(text, used, " ");
        append(text, used, move);
    }
    // A root in the tables shows their value, unless the search proves a mate.
    if (s.root_in_tables && !is_mate(score)) {
        score = s.root_table_score;
        // The table value replaces the searched score, so the bound marks that belonged to that
        // score must go with it.
        lower = upper = false;
    }
    char score_text[48];
    format_score(score_text, sizeof score_text, score, lower, upper);
    char tbhits[32] = "";
#ifdef VELTRANE_SYZYGY
    if (tablebases_largest() > 0)
        std::snprintf(tbhits, sizeof tbhits, " tbhits %llu", static_cast<unsigned long long>(tablebases_hits()));
#endif
    char rank_text[24] = "";
    if (rank > 0) std::snprintf(rank_text, sizeof rank_text, " multipv %d", rank);
    const std::uint64_t nodes = report_total_nodes(s);
    const std::int32_t elapsed = time_elapsed_ms(s.start_ms);
    // An elapsed time of 0 ms counts as 1, which avoids dividing by zero. 50000 nodes in 20 ms
    // give 2500000 per second.
    const std::uint64_t speed = nodes * 1000 / static_cast<std::uint64_t>(elapsed > 0 ? elapsed : 1);
    search_print_lines("info depth %d seldepth %d%s score %s nodes %llu nps %llu hashfull %d%s time %d pv %s\n", depth,
                       rm.seldepth > depth ? rm.seldepth : depth, rank_text, score_text, static_cast<unsigned long long>(nodes),
                       static_cast<unsigned long long>(speed), table_hashfull(*s.table), tbhits, elapsed, text);
}

}  // namespace

// Workers may still be counting while this reads, so the sum is a snapshot; relaxed loads are
// enough because no other data is read on the strength of it.
std::uint64_t report_total_nodes(const SharedSearch& s) {
    std::uint64_t sum = 0;
    for (int i = 0; i < s.thread_count; ++i) sum += s.workers[i]->nodes.load(std::memory_order_relaxed);
    return sum;
}

// Only a line of exactly one move is extended, and by one move at most, since the loop ends at
// length two. The caller's array needs room for the whole pv, and for at least two moves.
int report_printed_line(Worker& w, const RootMove& rm, Move* line) {
    int length = 0;
    for (int i = 0; i < rm.pv_length; ++i) line[length++] = rm.pv[i];
    if (length == 0 || length >= 2) return length;
    // Play the line out on a copy and follow the table, legal move by legal move.
    Board b;
    // The moves are made on this copy, so the worker's own board stays as the search left it.
    std::memcpy(&b, &w.board, sizeof b);
    makemove_genmaps(b);
    for (int i = 0; i < length; ++i) makemove_makef(b, line[i]);
    for (int extra = 0; extra < TABLE_EXTENSION_PLIES && length < 2; ++extra) {
        TableHit hit;
        table_probe(*w.search->table, b.history[b.ply].hash, 0, hit);
        // A table entry can stem from another position with a matching key, so its move is checked
        // for legality before it is printed and played.
        if (!hit.found || hit.move == NO_MOVE || !is_legal(b, hit.move)) break;
        line[length++] = hit.move;
        makemove_makef(b, hit.move);
    }
    return length;
}

// A score of -SCORE_INFINITE marks a line not yet searched at this depth. At depth 12 such a line
// is printed with its previous score as depth 11; at depth 1 the depth stays 1.
void report_iteration(Worker& w, int depth, int lines) {
    for (int i = 0; i < lines; ++i) {
        const RootMove& rm = w.root[i];
        // A line this iteration did not reach keeps the score of the one before.
        const bool updated = rm.score != -SCORE_INFINITE;
        const int score = updated ? rm.score : rm.previous_score;
        const int shown_depth = updated || depth == 1 ? depth : depth - 1;
        print_line(w, rm, shown_depth, lines > 1 ? i + 1 : 0, score, false, false);
    }
}

// Prints a single line, whose score may be only a bound, with the flags stored in the root move.
// The index counts from 0, the printed rank from 1.
void report_bound(Worker& w, int depth, int line) {
    const RootMove& rm = w.root[line];
    print_line(w, rm, depth, w.search->limits->multipv > 1 ? line + 1 : 0, rm.score, rm.bound_lower, rm.bound_upper);
}

// The number is printed as passed, with no offset added.
void report_current_move(const Worker&, int depth, Move m, int number) {
    char text[8];
    parsing_move_to_text(m, text);
    search_print_lines("info depth %d currmove %s currmovenumber %d\n", depth, text, number);
}

}  // namespace selective
