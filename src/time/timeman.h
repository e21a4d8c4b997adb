// SPDX-License-Identifier: GPL-3.0-or-later
// Time management: clock "go" parameters to a time budget (time/budget.h)
// and a timer; ponder searches and their "ponderhit".
#pragma once

#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "search/search.h"
#include "time/budget.h"

// ---- options ----
extern std::atomic<std::int32_t> configured_overhead;  // "Move Overhead", ms, subtracted from every clock budget
extern std::atomic<bool> is_ponder_enabled;            // "Ponder"

// Validates and stores "Move Overhead" (0..50000 ms); out-of-range values end
// the program.
void time_management_set_overhead(std::int32_t value);

// ---- clock "go" ----
// The clock of the side to move and what the budget depends on.
struct ClockBudgetInput {
    std::int32_t time;             // ms left on the clock of the side to move
    std::int32_t inc;              // its increment per move, ms
    std::int32_t phase;            // game phase, 24 in the starting position
    bool ponder_enabled;           // the "Ponder" option
    std::int32_t overhead;         // "Move Overhead", ms
    std::int32_t moves_to_go = 0;  // moves left to the next time control, 0 when not given
};
// Budget below this means the clock is nearly empty: a short fixed-depth search.
constexpr std::int32_t LOW_CLOCK_MS = 50;
constexpr std::int32_t NO_BUDGET = -1;
// The budget in ms for one move. random (random_next in play) is drawn once, and
// only when the budget depends on it, to jitter the budget by about a fifth.
// NO_BUDGET when time + inc is below LOW_CLOCK_MS; a result of 0 or less also
// means the short search. With moves_to_go the budget never exceeds what the
// clock holds after the overhead divided by the moves left.
std::int32_t time_management_budget(const ClockBudgetInput& input, int (*random)());

// The selective search's bounds for one move, in ms: a soft bound, which the
// search scales by how settled it is before it starts another iteration, and
// a hard bound, where it stops. The hard bound keeps the overhead and a small
// safety margin in hand, stays within three tenths of the clock in sudden
// death, and with moves_to_go within four fifths of the clock and within what
// is left divided by the moves to go.
struct SelectiveBounds {
    std::int32_t soft;
    std::int32_t hard;
};
SelectiveBounds time_management_selective_bounds(const ClockBudgetInput& input);

// Reads "wtime", "btime", "winc", "binc", "movestogo" and "ponder" from the arguments of a
// clock "go" and answers: a ponder search, a single legal move at once, a
// short search on a nearly empty clock, or a search under a budget and timer.
SearchHandle time_management_parse_uci(const Board& board, char** tokens, int count, const SearchLimits& limits = SearchLimits{});

// The single legal move of the side to move, NO_MOVE when there are none or
// several. The attack maps must be current.
Move getOnlyLegalMove(const Board& board);

// Timer callback: raises the stop flag while the search is time-managed.
void stop_if_still_searching();

// A ponder request: "ponder" anywhere but as the last word. It is answered
// only on "ponderhit" or "stop", whether or not the "Ponder" option is on
// (a GUI that sends "go ponder" waits for that answer).
bool time_management_is_ponder_request(char** tokens, int count);
// True when the "go" arguments ask for an answer only on "stop" (or
// "ponderhit"): "infinite" first, or a ponder request.
bool time_management_answer_waits(char** tokens, int count);

// An answer that must wait for "ponderhit" or "stop" (the book's, for a
// "go ponder" or "go infinite"): printed as "bestmove" when released; only a
// ponder answer is released by "ponderhit".
void time_management_hold_answer(Move move, Move reply, bool until_ponderhit);
// Prints a held answer, if any. "stop" and "ponderhit" release it.
void time_management_release_held_answer();

// Every "go" starts here: a held answer is given (as a stopped search would
// give its own), and an earlier ponder search is forgotten, so that only the
// ponder search of the latest "go" can be turned by "ponderhit".
void time_management_new_go();

// "ponderhit": the ponder search becomes a timed search, crediting the time
// already spent pondering; a held answer is given at once. Does nothing
// unless a ponder search runs or an answer is held.
void time_management_ponderhit(const Board& board);
