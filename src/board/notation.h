// SPDX-License-Identifier: GPL-3.0-or-later
// Positions and moves as text: FEN, the board diagram and coordinate moves.
#pragma once

#include "board/types.h"

inline constexpr char START_FEN[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// ---- FEN and board text ----
// The UCI_Chess960 option: boards read from FEN while it is on castle from
// any start, read castling fields in the KQkq, Shredder and X-FEN forms, are
// written with Shredder letters, and write castling as king takes rook.
extern bool is_chess960_enabled;
Board parsing_from_fen(const char* fen);
Board parsing_from_fen_parts(char** fields, int count);  // splits fields[0] in place
void parsing_to_fen(const Board& board, char* buffer);   // 104 characters are enough
void parsing_printboard(const Board& board);
int parsing_square_from_uci(const char* text);  // may return values above 63 for bad text

// ---- move text and legality ----
// Ends the program with "illegal uci move: %s" for text under four
// characters, squares outside a1-h8 or a promotion letter other than q r b n.
Move parsing_move_from_uci(const char* text);
bool parsing_is_valid_move(const Board& board, Move move);
// The move as this board's generator writes it: on a Chess960 board a king
// taking its own rook is castling. Anything else comes back unchanged.
Move parsing_move_in_position(const Board& board, Move move);
// Writes the move as zero-terminated coordinate text (at most 5 characters and
// the zero); promotion codes that name no piece get no letter.
void parsing_move_to_text(Move move, char* text);
void parsing_printmove(Move move);
void parsing_printmove_extra(const Board& board, MoveEntry entry);
