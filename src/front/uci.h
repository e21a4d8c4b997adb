// SPDX-License-Identifier: GPL-3.0-or-later
// Command interpreter: the token table, the current position, the pending
// search result and the table of command words.
#pragma once

#include "board/types.h"
#include "search/search.h"

constexpr const char* VELTRANE_VERSION = "3.0";

constexpr int TOKEN_SLOTS = 512;  // the token table's first size; it grows for longer lines

extern Board* curr_board;      // the current position
extern char** curr_tokens;     // the tokens of the line being interpreted, pointing into it
extern SearchHandle currmove;  // pending result of the latest search; empty before the first "go"
// Whoever replaces currmove sets this too: true when that search ends only on
// "stop" ("go infinite", a ponder search), so that "do" stops it instead of
// waiting for it forever.
extern bool currmove_ends_only_on_stop;

// A command handler gets the tokens after its command word; it returns false
// only to end the command loop.
using CommandHandler = bool (*)(char** args, int count);

struct Command {
    const char* word;
    CommandHandler handler;
};

// Tokenizes the writable line in place and runs the first command word found
// on it. Returns false for "quit".
bool uci_handlecommand(char* line);

// Words compared without regard to case (option names and values, as UCI asks).
bool uci_same_word(const char* a, const char* b);
// A decimal number read whole (sign and all digits; far beyond any range it
// saturates instead of wrapping). Text that is not a number reads as 0.
long long uci_read_number(const char* text);

void uci_allocate();  // curr_board and curr_tokens
void uci_release();

// Every handler of the command table (src/front/uci.cpp), grouped in the
// front end's source files by the module whose work they start.
bool command_uci(char** args, int count);
bool command_isready(char** args, int count);
bool command_quit(char** args, int count);
bool command_position(char** args, int count);
// developer commands, src/front/commands_diag.cpp
bool command_d(char** args, int count);
bool command_do(char** args, int count);
bool command_perft(char** args, int count);
bool command_pf(char** args, int count);
bool command_test(char** args, int count);
// search commands, src/front/commands_search.cpp
bool command_go(char** args, int count);
bool command_stop(char** args, int count);
bool command_tt(char** args, int count);
bool command_info(char** args, int count);
bool command_moveorder(char** args, int count);
bool command_bench(char** args, int count);
// "veltrane bench": the "bench" workload, then one line "<N> nodes <M> nps"
// with the iteration nodes it counted and their rate.
void command_line_bench();
// options, new game and ponderhit, src/front/commands_options.cpp
bool command_setoption(char** args, int count);
bool command_ucinewgame(char** args, int count);
bool command_ponderhit(char** args, int count);
// src/front/commands_eval.cpp
bool command_eval(char** args, int count);
bool command_nneval(char** args, int count);

// The book's answer to "go" (src/front/commands_options.cpp): printed at once,
// or held until "ponderhit" or "stop" when the answer waits. False when the
// book has no move for the position.
// "UCI_LimitStrength" and "UCI_Elo": a "go" at a chosen level searches a few
// lines within the level's node budget and plays the level's choice among
// them, printing only the lines asked for. Nothing changes while off.
void uci_apply_strength(SearchLimits& limits);
void uci_strength_init();  // start-up: the level's random numbers seeded
bool uci_answer_from_book(const Board& board, char** tokens, int count, SearchHandle& handle);
