// SPDX-License-Identifier: GPL-3.0-or-later
// Built-in opening book: a few opening lines, keyed by position hash, that
// answer "go" at once during the first ten plies while "OwnBook" is on.
#pragma once

#include <cstdint>

#include "board/types.h"

constexpr int BOOK_POSITIONS = 50;
constexpr int BOOK_MOVE_SLOTS = 20;
constexpr int BOOK_MAX_PLY = 10;

struct BookEntry {
    std::uint64_t key;            // position hash; 0 marks an empty record
    Move moves[BOOK_MOVE_SLOTS];  // a move listed n times has n chances
    std::uint8_t count;
};

extern BookEntry* openings;  // BOOK_POSITIONS records while the book is on, null while off
extern bool enabled;

// "OwnBook": switching on builds the book (and seeds random_seed from the calendar
// time), switching off releases it; repeating the current state does nothing.
void opening_book_set_enabled(bool flag);

// A book move for the position (chosen by random_next, weighted by how often it is
// listed), NO_MOVE when the book is off, the position is unknown or its ply is
// past BOOK_MAX_PLY.
Move opening_book_consult(const Board& board);

// The book answer of "go": a book move for the position (NO_MOVE when there
// is none) and, in reply, the move the book expects after it (NO_MOVE when it
// knows none). The board is not changed.
Move opening_book_answer(const Board& board, Move& reply);

// Book building. A move list ends at its first null entry.
void opening_whitebook();
void opening_blackbook();
void opening_moves_to_board(Board& board, const char* const* moves);
void opening_register_multi(const Board& board, const char* const* moves);
