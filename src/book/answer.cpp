// SPDX-License-Identifier: GPL-3.0-or-later
// The book's answer to "go": the move and the reply the book expects.
#include "board/position.h"
#include "board/types.h"
#include "book/book.h"

// The reply is looked up on a copy, so the current position keeps its attack
// maps and half-move clock exactly as they were.
Move opening_book_answer(const Board& board, Move& reply) {
    reply = NO_MOVE;
    Move move = opening_book_consult(board);
    if (move == NO_MOVE) return NO_MOVE;
    Board after = board;
    makemove_makef(after, move);
    reply = opening_book_consult(after);
    return move;
}
