// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in opening book: lines played from the starting position, the
// candidate moves of the position each line reaches stored under its key.
#include <ctime>

#include "board/notation.h"
#include "board/position.h"
#include "board/random.h"
#include "board/require.h"
#include "board/types.h"
#include "book/book.h"

// Answers positions from a small table of weighted candidate moves. Enabling the book allocates
// the table, seeds the random numbers and replays each line from the starting position, storing
// its candidates under the hash reached. Consulting looks up the current hash in the same table
// and draws one stored move. openings is allocated only while the book is enabled, and a zero key
// marks a free entry.
BookEntry* openings = nullptr;
bool enabled = false;

namespace {

// A line of moves from the starting position and the candidates for the
// position it reaches; a candidate written n times has n chances. Unused
// slots are null and end the lists.
struct BookLine {
    // The loops over both lists stop only at a null, so the last slot must stay empty: at most 5
    // played moves and 11 candidates.
    const char* played[6];
    const char* candidates[12];
};

// Even numbers of played moves, so White is to move. In the first line d2d4 fills 5 of 11 slots
// and is drawn about 5 times in 11.
const BookLine WHITE_LINES[] = {
    {{}, {"d2d4", "d2d4", "d2d4", "d2d4", "d2d4", "e2e4", "e2e4", "e2e4", "g1f3", "c2c4", "g2g3"}},
    {{"d2d4", "g8f6"}, {"c2c4"}},
    {{"d2d4", "d7d5"}, {"c2c4"}},
    {{"d2d4", "e7e6"}, {"c2c4"}},
    {{"e2e4", "c7c5"}, {"g1f3"}},
    {{"e2e4", "c7c5", "g1f3", "d7d6"}, {"d2d4", "d2d4", "f1b5"}},
    {{"e2e4", "e7e5"}, {"g1f3"}},
    {{"e2e4", "e7e6"}, {"d2d4"}},
    {{"e2e4", "c7c6"}, {"d2d4"}},
    {{"e2e4", "d7d5"}, {"e4d5", "e4d5", "e4e5"}},
};

// Odd numbers of played moves, so Black is to move.
const BookLine BLACK_LINES[] = {
    {{"e2e4"}, {"c7c5", "c7c5", "e7e5"}},
    {{"e2e4", "c7c5", "g1f3"}, {"d7d6", "d7d6", "b8c6"}},
    {{"e2e4", "c7c5", "g1f3", "d7d6", "d2d4"}, {"c5d4", "c5d4", "g8f6"}},
    {{"e2e4", "e7e5", "g1f3"}, {"d7d6", "b8c6", "b8c6"}},
    {{"e2e4", "e7e5", "g1f3", "b8c6", "f1b5"}, {"a7a6"}},
    {{"d2d4"}, {"d7d5", "g8f6", "g8f6"}},
    {{"d2d4", "d7d5", "c2c4"}, {"e7e6", "e7e6", "e7e6", "e7e5"}},
    {{"d2d4", "g8f6", "g1f3"}, {"g7g6", "g7g6", "c7c5"}},
    {{"c2c4"}, {"g8f6", "c7c5", "c7c5", "e7e6", "e7e5", "c7c6"}},
    {{"c2c4", "c7c5", "b1c3"}, {"g7g6", "g7g6", "b8c6"}},
    {{"c2c4", "c7c5", "g1f3"}, {"g7g6", "g7g6", "g8f6"}},
    {{"g2g3"}, {"d7d5", "d7d5", "g8f6", "g7g6", "e7e5"}},
    {{"f2f4"}, {"d7d5", "d7d5", "g8f6", "g7g6", "e7e5"}},
    {{"e2e3"}, {"d7d5", "d7d5", "g8f6", "g7g6", "e7e5"}},
    {{"b1c3"}, {"c7c5", "d7d5", "g8f6", "g7g6", "e7e5"}},
    {{"g1f3"}, {"d7d5", "d7d5", "d7d5", "g8f6", "g7g6", "c7c5", "e7e6", "c7c6"}},
    {{"b2b4"}, {"c7c5", "d7d5", "g8f6", "g7g6", "e7e6"}},
};

template <std::size_t N> void register_lines(const BookLine (&lines)[N]) {
    for (const BookLine& line : lines) {
        Board board = parsing_from_fen(START_FEN);
        opening_moves_to_board(board, line.played);
        opening_register_multi(board, line.candidates);
    }
}

// Checks against the position given, so a mistyped or misplaced book move ends the program while
// the book is being built.
Move legal_move_from_text(const Board& board, const char* text) {
    Move move = parsing_move_from_uci(text);
    require(parsing_is_valid_move(board, move), "illegal move %s\n", text);
    return move;
}

// Entries fill from the front without gaps, so the first zero key ends the search.
BookEntry* find_entry(std::uint64_t key) {
    for (int i = 0; i < BOOK_POSITIONS && openings[i].key != 0; ++i)
        if (openings[i].key == key) return &openings[i];
    return nullptr;
}

void add_candidate(std::uint64_t key, Move move) {
    for (int i = 0; i < BOOK_POSITIONS; ++i) {
        BookEntry& entry = openings[i];
        if (entry.key == 0) {
            entry.key = key;
            entry.moves[0] = move;
            entry.count = 1;
            return;
        }
        if (entry.key == key) {
            // Tested before the write, so count never passes the slots of moves. Repeats are kept
            // on purpose, since they carry the weight.
            require(entry.count < BOOK_MOVE_SLOTS, "too many moves for this position, size=%d\n", BOOK_MOVE_SLOTS);
            entry.moves[entry.count++] = move;
            return;
        }
    }
    // Reached only when all entries hold other keys.
    require(false, "book was full, size=%d\n", BOOK_POSITIONS);
}

}  // namespace

void opening_moves_to_board(Board& board, const char* const* moves) {
    // Each move is played before the next is checked, as its legality depends on the position then
    // reached.
    for (; *moves != nullptr; ++moves) makemove_makef(board, legal_move_from_text(board, *moves));
}

void opening_register_multi(const Board& board, const char* const* moves) {
    std::uint64_t key = board.history[board.ply].hash;
    for (; *moves != nullptr; ++moves) add_candidate(key, legal_move_from_text(board, *moves));
}

void opening_whitebook() { register_lines(WHITE_LINES); }
void opening_blackbook() { register_lines(BLACK_LINES); }

void opening_book_set_enabled(bool flag) {
    bool was_enabled = enabled;
    enabled = flag;
    // Acts only on a change: enabling twice neither reseeds nor registers the lines again, which
    // would fill the slots with duplicates.
    if (flag && !was_enabled) {
        // The parentheses zero the entries, which marks them all as free.
        openings = new BookEntry[BOOK_POSITIONS]();
        random_seed(static_cast<unsigned>(std::time(nullptr)));
        opening_whitebook();
        opening_blackbook();
    } else if (!flag && was_enabled) {
        delete[] openings;
        openings = nullptr;
    }
}

Move opening_book_consult(const Board& board) {
    // The book's lines are standard chess: a Chess960 game never asks it.
    if (!enabled || board.chess960 || board.ply > BOOK_MAX_PLY) return NO_MOVE;
    const BookEntry* entry = find_entry(board.history[board.ply].hash);
    if (entry == nullptr) return NO_MOVE;
    // A stored entry has a count of at least 1, so the remainder is defined. With d2d4, d2d4,
    // f1b5, remainders 0 and 1 give d2d4 and 2 gives f1b5.
    return entry->moves[random_next() % entry->count];
}
