// SPDX-License-Identifier: GPL-3.0-or-later
// Time management: turns the clock of a "go" into a budget for one move and
// a timer, prepares ponder searches and turns them into timed ones.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "board/movegen.h"
#include "board/random.h"
#include "board/require.h"
#include "board/types.h"
#include "time/selective_budget.h"
#include "time/timeman.h"

std::atomic<std::int32_t> configured_overhead{0};
std::atomic<bool> is_ponder_enabled{false};

namespace {

constexpr std::int32_t MAX_OVERHEAD = 50000;
constexpr std::uint8_t LOW_CLOCK_DEPTH = 3;
// Budgets from this size up pay for one ageing pass over the table.
constexpr std::int32_t MAINTENANCE_MIN_BUDGET = 251;
// Clock values beyond this (eleven days) are read as this, so sums and
// doublings of them stay within 32 bits.
constexpr long CLOCK_LIMIT = 1000000000;

// Set when a ponder search starts, taken by "ponderhit"; the next "go"
// forgets it, so a stray "ponderhit" cannot re-time some other search.
std::atomic<bool> ponder_search_pending{false};
// The bounds a selective ponder search gets on "ponderhit"; command thread only.
bool selective_ponder = false;
SelectiveBounds ponder_bounds{0, 0};

// Milliseconds per move kept in hand beyond Move Overhead, for the pipes and
// the controller's own reading of the clock.
constexpr std::int64_t SELECTIVE_SAFETY_MS = 10;
// Sudden death is planned as this many moves to go.
constexpr int SELECTIVE_HORIZON = 50;

// The answer of a "go ponder" or "go infinite" that needed no search; command
// thread only.
bool answer_held = false;
Move held_move = NO_MOVE;
Move held_reply = NO_MOVE;
bool held_until_ponderhit = false;

std::int32_t read_clock_value(const char* text) {
    long long value = std::strtoll(text, nullptr, 10);
    if (value > CLOCK_LIMIT) value = CLOCK_LIMIT;
    if (value < -CLOCK_LIMIT) value = -CLOCK_LIMIT;
    return static_cast<std::int32_t>(value);
}

// The pass walks the whole table, about a fifth of a millisecond per MiB. A
// huge table would take longer than the move may, so the pass is made only
// when the table holds no more MiB than the budget has milliseconds.
void age_table_within(std::int32_t budget) {
    if (budget < MAINTENANCE_MIN_BUDGET) return;
    if (transpositions_size() / TRANSPOSITION_ENTRIES_PER_MIB > budget) return;
    transpositions_maintenance();
}

std::int32_t phase_divisor(const ClockBudgetInput& input) {
    std::int32_t divisor = input.phase < 7 ? 30 : input.phase < 19 ? 40 : 50;
    if (input.inc >= 51) divisor -= 5;
    if (input.inc >= 251) divisor -= 5;
    if (input.ponder_enabled) divisor -= 10;
    return divisor;
}

// A timer that cannot be armed would leave the search without an end: it is
// stopped at once instead (it still answers with its first iterations).
void arm_or_stop(std::int32_t milliseconds, std::function<void()> callback) {
    if (!search_arm_stopwatch(milliseconds, std::move(callback))) async_is_stop_command_given.exchange(true);
}

// The nearly-empty clock: a depth-3 search. It is normally over in a
// millisecond or two; the guard timer makes sure it never takes more than a
// quarter of what is left after the overhead.
SearchHandle start_short_search(const Board& board, std::int32_t time, const SearchLimits& limits) {
    SearchLimits shallow = limits;
    if (shallow.max_depth > LOW_CLOCK_DEPTH) shallow.max_depth = LOW_CLOCK_DEPTH;
    SearchHandle handle = search_async_limited(board, shallow, true);
    std::int32_t guard = (time - configured_overhead.load()) / 4;
    arm_or_stop(guard > 1 ? guard : 1, search_async_stop);
    return handle;
}

SearchHandle start_ponder_search(const Board& board, const SearchLimits& limits) {
    start.exchange(time_now_ms());
    age_table_within(allotted_time.load());
    ponder_search_pending.exchange(true);
    return search_async_limited(board, limits, true, true);
}

// The budget runs from `start`, so the table pass counts against it; the timer
// is armed once the search runs (it is tied to that search) with what is left.
SearchHandle start_timed_search(const Board& board, std::int32_t budget, const SearchLimits& limits) {
    is_in_time_manage_mode.exchange(true);
    std::int32_t began = time_now_ms();
    start.exchange(began);
    age_table_within(budget);
    SearchHandle handle = search_async_limited(board, limits, true);
    arm_or_stop(budget - time_elapsed_ms(began), stop_if_still_searching);
    return handle;
}

// The selective search's clock: the bounds of the budget start now; the
// timer stops the search at the hard bound.
// The mode goes on last, so that a running search never reads it with an older start.
void start_selective_bounds(const SelectiveBounds& bounds) {
    start.exchange(time_now_ms());
    selective_soft_ms.exchange(bounds.soft);
    selective_hard_ms.exchange(bounds.hard);
    is_in_time_manage_mode.exchange(true);
}

SearchHandle start_selective_search(const Board& board, const ClockBudgetInput& input, bool ponder, const SearchLimits& limits) {
    const SelectiveBounds bounds = time_management_selective_bounds(input);
    if (ponder) {
        selective_ponder = true;
        ponder_bounds = bounds;
        start.exchange(time_now_ms());
        ponder_search_pending.exchange(true);
        return search_async_limited(board, limits, true, true);
    }
    const Move only = getOnlyLegalMove(board);
    if (only != NO_MOVE) {
        parsing_printbestmove(only, NO_MOVE);
        return move_now(only);
    }
    start_selective_bounds(bounds);
    const std::int32_t began = start.load();
    SearchHandle handle = search_async_limited(board, limits, true);
    arm_or_stop(bounds.hard - time_elapsed_ms(began), stop_if_still_searching);
    return handle;
}

}  // namespace

SelectiveBounds time_management_selective_bounds(const ClockBudgetInput& input) {
    const std::int64_t reserve = input.overhead + SELECTIVE_SAFETY_MS;
    const std::int64_t usable = std::max<std::int64_t>(input.time - reserve, 0);
    const int horizon = input.moves_to_go > 0 ? std::min(input.moves_to_go, SELECTIVE_HORIZON) : SELECTIVE_HORIZON;
    // The time for the moves up to the horizon: the clock and the increments to come, less what each move keeps in hand.
    const std::int64_t planned =
        std::max<std::int64_t>(input.time + static_cast<std::int64_t>(horizon - 1) * input.inc - horizon * reserve, 0);
    std::int64_t soft = input.moves_to_go > 0 ? planned * 7 / (10 * horizon) : std::min(planned * 22 / 1000, usable / 5);
    // In sudden death a move never takes more than a few tenths of the clock; before a control
    // it may take most of what is left for the moves to go.
    const std::int64_t cap =
        input.moves_to_go > 0 ? std::min<std::int64_t>(usable * 4 / 5, usable / input.moves_to_go) : usable * 3 / 10;
    std::int64_t hard = std::min(5 * soft, cap);
    soft = std::min(soft, hard);
    return SelectiveBounds{static_cast<std::int32_t>(soft), static_cast<std::int32_t>(hard)};
}

void time_management_set_overhead(std::int32_t value) {
    require(value <= MAX_OVERHEAD, "overhead was too big %d vs max %d\n", value, MAX_OVERHEAD);
    require(value >= 0, "overhead was too small %d vs min %d\n", value, 0);
    configured_overhead.exchange(value);
}

namespace {

std::int32_t clock_budget(const ClockBudgetInput& input, int (*random)()) {
    if (input.time + input.inc < LOW_CLOCK_MS) return NO_BUDGET;
    if (2 * input.inc >= input.time) {
        // Mostly increment: half of it, but never more than half of what the
        // clock holds after the overhead (the increment only comes after the move).
        std::int32_t half_inc = input.inc / 2;
        std::int32_t half_left = (input.time - input.overhead) / 2;
        return half_inc < half_left ? half_inc : half_left;
    }
    std::int32_t divisor = phase_divisor(input);
    // Few moves to the control: about one share of what is left, keeping one
    // share in hand, so the period is neither saved up unused nor run out.
    if (input.moves_to_go > 0 && input.moves_to_go + 1 < divisor) divisor = input.moves_to_go + 1;
    std::int32_t base = input.time / divisor + input.inc - input.overhead;
    return (base - 10) + ((base - 10) / 100) * (20 - random() % 40);
}

// The share of one move when moves_to_go moves must be made on what is left.
std::int32_t share_of_period(const ClockBudgetInput& input, std::int32_t budget) {
    if (input.moves_to_go <= 0 || budget == NO_BUDGET) return budget;
    const std::int32_t share = (input.time - input.overhead) / input.moves_to_go;
    return budget < share ? budget : share;
}

}  // namespace

std::int32_t time_management_budget(const ClockBudgetInput& input, int (*random)()) {
    return share_of_period(input, clock_budget(input, random));
}

Move getOnlyLegalMove(const Board& board) {
    MoveEntry list[MAX_MOVES];
    const std::uint8_t count = movegen_legal(board, list);
    return count == 1 ? entry_move(list[0]) : NO_MOVE;
}

void stop_if_still_searching() {
    if (is_in_time_manage_mode.load()) async_is_stop_command_given.exchange(true);
}

bool time_management_is_ponder_request(char** tokens, int count) {
    for (int i = 0; i + 1 < count; ++i)
        if (std::strcmp(tokens[i], "ponder") == 0) return true;
    return false;
}

bool time_management_answer_waits(char** tokens, int count) {
    if (count > 0 && std::strncmp(tokens[0], "infinite", 8) == 0) return true;
    return time_management_is_ponder_request(tokens, count);
}

void time_management_hold_answer(Move move, Move reply, bool until_ponderhit) {
    answer_held = true;
    held_until_ponderhit = until_ponderhit;
    held_move = move;
    held_reply = reply;
}

void time_management_release_held_answer() {
    if (!answer_held) return;
    answer_held = false;
    parsing_printbestmove(held_move, held_reply);
}

void time_management_new_go() {
    time_management_release_held_answer();
    ponder_search_pending.exchange(false);
}

SearchHandle time_management_parse_uci(const Board& board, char** tokens, int count, const SearchLimits& limits) {
    ponder_search_pending.exchange(false);
    bool ponder = false;
    std::int32_t wtime = 0, winc = 0, btime = 0, binc = 0, moves_to_go = 0;
    // The last token is only ever a value.
    for (int i = 0; i + 1 < count; ++i) {
        const char* word = tokens[i];
        if (std::strcmp(word, "ponder") == 0) ponder = true;
        else if (std::strcmp(word, "wtime") == 0)
            wtime = read_clock_value(tokens[i + 1]);
        else if (std::strcmp(word, "winc") == 0)
            winc = read_clock_value(tokens[i + 1]);
        else if (std::strcmp(word, "btime") == 0)
            btime = read_clock_value(tokens[i + 1]);
        else if (std::strcmp(word, "binc") == 0)
            binc = read_clock_value(tokens[i + 1]);
        else if (std::strcmp(word, "movestogo") == 0)
            moves_to_go = read_clock_value(tokens[i + 1]);
    }
    bool white = board.side_to_move == WHITE;
    std::int32_t time = white ? wtime : btime;
    std::int32_t inc = white ? winc : binc;

    require(!is_in_time_manage_mode.load(), "info string - time management BUG: mode was already on.\n");
    selective_ponder = false;

    ClockBudgetInput input{time,
                           inc,
                           board.sides[WHITE].phase + board.sides[BLACK].phase,
                           is_ponder_enabled.load(),
                           configured_overhead.load(),
                           moves_to_go};
    if (search_kind() == SEARCH_SELECTIVE && limits.strength_elo == 0)
        return start_selective_search(board, input, ponder, limits);
    std::int32_t budget = time_management_budget(input, random_next);
    allotted_time.exchange(budget);

    if (ponder) return start_ponder_search(board, limits);
    if (budget <= 0) return start_short_search(board, time, limits);
    Move only = getOnlyLegalMove(board);
    if (only != NO_MOVE) {
        parsing_printbestmove(only, NO_MOVE);
        return move_now(only);
    }
    return start_timed_search(board, budget, limits);
}

void time_management_ponderhit(const Board& board) {
    if (answer_held) {
        if (held_until_ponderhit) time_management_release_held_answer();
        return;
    }
    // Only the ponder search that is still running and unstopped is turned;
    // it holds its answer until released, so it cannot end under our feet.
    if (!ponder_search_pending.exchange(false)) return;
    if (!async_is_currently_searching.load() || async_is_stop_command_given.load()) return;
    if (is_in_time_manage_mode.load()) return;
    if (selective_ponder) {
        // The clock runs from now: the bounds of the "go ponder" apply from here.
        selective_ponder = false;
        if (getOnlyLegalMove(board) != NO_MOVE) {
            async_is_stop_command_given.exchange(true);
            return;
        }
        start_selective_bounds(ponder_bounds);
        arm_or_stop(ponder_bounds.hard, stop_if_still_searching);
        search_release_hold();
        return;
    }

    std::int32_t elapsed = time_elapsed_ms(start.load());
    std::int32_t allotted = allotted_time.load();
    if (getOnlyLegalMove(board) != NO_MOVE || allotted <= 0) {
        async_is_stop_command_given.exchange(true);
        return;
    }
    if (elapsed > allotted) allotted = allotted / 2;
    else if (2 * static_cast<std::int64_t>(elapsed) > allotted)
        allotted = allotted - elapsed / 2;
    allotted_time.exchange(allotted);

    is_in_time_manage_mode.exchange(true);
    start.exchange(time_now_ms());
    arm_or_stop(allotted, stop_if_still_searching);
    search_release_hold();
}
