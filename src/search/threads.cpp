// SPDX-License-Identifier: GPL-3.0-or-later
// Search threads, stopwatches, the two search flags and whole-line output.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "board/require.h"
#include "board/types.h"
#include "search/search.h"
#include "search/selective/selective.h"

std::atomic<bool> async_is_currently_searching{false};
std::atomic<bool> async_is_stop_command_given{false};

namespace {

// Orders search starts, search ends and stopwatch stops: a stopwatch tests
// and raises the stop flag only while the search it was armed for runs.
std::mutex start_lock;
std::uint32_t generation = 0;  // searches started so far; guarded by start_lock

SearchHandle last_search;  // the most recently started search; command thread only
std::atomic<bool> hold_requested{false};

std::atomic<std::int32_t> configured_threads{1};
std::atomic<int> configured_kind{SEARCH_CLASSIC};

// The selective search answers every "go" of its mode, but for a chosen
// strength, whose levels are set for the classic search.
SearchResult run_search(const Board& board, const SearchLimits& limits, bool report, const std::atomic<bool>* hold,
                        std::int32_t threads, bool uci_fields) {
    if (search_kind() == SEARCH_SELECTIVE && limits.strength_elo == 0)
        return selective_search_with_limits(board, limits, report, hold, threads, uci_fields);
    return search_with_limits(board, limits, report, hold, threads, uci_fields);
}
std::atomic<std::int32_t> configured_multipv{1};

}  // namespace

void search_print_lines(const char* format, ...) {
    va_list args;
    va_start(args, format);
    output_vlines(format, args);
    va_end(args);
}

OutputLock search_output_lock() { return OutputLock(); }

void search_finish_flags() {
    std::lock_guard<std::mutex> guard(start_lock);
    async_is_currently_searching.exchange(false);
    async_is_stop_command_given.exchange(false);
}

SearchHandle search_async_depth(const Board& board, std::uint8_t max_depth, bool report, bool hold_bestmove) {
    SearchLimits limits;
    limits.max_depth = max_depth;
    return search_async_limited(board, limits, report, hold_bestmove);
}

SearchHandle search_async_limited(const Board& board, const SearchLimits& limits, bool report, bool hold_bestmove) {
    if (async_is_currently_searching.load()) return move_now(NO_MOVE);
    {
        std::lock_guard<std::mutex> guard(start_lock);
        async_is_currently_searching.exchange(true);
        async_is_stop_command_given.exchange(false);
        ++generation;
    }
    hold_requested.exchange(hold_bestmove);
    // The search gets its own copy now, so a position change right after this
    // call can never reach it.
    auto position = std::make_shared<Board>(board);
    auto own_limits = std::make_shared<SearchLimits>(limits);
    const bool uci_fields = search_uci_mode.load();
    try {
        const std::int32_t threads = report ? search_thread_count() : 1;
        last_search =
            std::async(std::launch::async, [position, own_limits, report, hold_bestmove, threads, uci_fields] {
                return run_search(*position, *own_limits, report, hold_bestmove ? &hold_requested : nullptr, threads, uci_fields)
                    .move;
            }).share();
        return last_search;
    } catch (const std::system_error&) {
        // No thread to search on: answer at once from the first iteration,
        // which is quick, so every "go" still gets its "bestmove".
        search_print_lines("info string cannot start a search thread, answering from a depth 1 search\n");
        SearchLimits quick = *own_limits;
        quick.max_depth = 1;
        return move_now(run_search(*position, quick, report, nullptr, 1, false).move);
    }
}

bool search_arm_stopwatch(std::int32_t milliseconds, std::function<void()> callback) {
    std::uint32_t armed_for;
    {
        std::lock_guard<std::mutex> guard(start_lock);
        armed_for = generation;
    }
    auto fire = [armed_for, callback] {
        std::lock_guard<std::mutex> guard(start_lock);
        if (generation == armed_for && async_is_currently_searching.load()) callback();
    };
    try {
        std::thread(stopwatch_sleep, milliseconds, fire).detach();
        return true;
    } catch (const std::system_error&) {
        // Without a timer nothing would end the search: it ends now instead.
        search_print_lines("info string cannot start a timer thread, stopping the search now\n");
        fire();
        return false;
    }
}

SearchHandle search_async_time(const Board& board, std::int32_t milliseconds, bool report, const SearchLimits& limits) {
    SearchHandle handle = search_async_limited(board, limits, report);
    search_arm_stopwatch(milliseconds, search_async_stop);
    return handle;
}

void stopwatch_sleep(std::int32_t milliseconds, std::function<void()> callback) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    callback();
}

void search_async_stop() { async_is_stop_command_given.exchange(true); }

void search_stop_running() {
    std::lock_guard<std::mutex> guard(start_lock);
    if (async_is_currently_searching.load()) async_is_stop_command_given.exchange(true);
}

void search_release_hold() { hold_requested.exchange(false); }

void search_stop_and_wait() {
    if (!last_search.valid()) return;
    if (last_search.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return;
    async_is_stop_command_given.exchange(true);
    last_search.wait();
    // The search may have cleared the flag before it was raised here; no
    // search runs now, so it must not be left standing for the next one.
    std::lock_guard<std::mutex> guard(start_lock);
    if (!async_is_currently_searching.load()) async_is_stop_command_given.exchange(false);
}

void search_set_thread_count(std::int32_t threads) {
    require(threads <= SEARCH_MAX_THREADS, "thread count was too big %d vs max %d\n", threads, SEARCH_MAX_THREADS);
    require(threads >= 1, "thread count was too small %d vs min %d\n", threads, 1);
    search_stop_and_wait();  // a running search keeps the threads it started with until it ends
    configured_threads.store(threads);
}

std::int32_t search_thread_count() { return configured_threads.load(); }

void search_set_multipv(std::int32_t lines) {
    require(lines <= MAX_MULTIPV, "multipv was too big %d vs max %d\n", lines, MAX_MULTIPV);
    require(lines >= 1, "multipv was too small %d vs min %d\n", lines, 1);
    configured_multipv.store(lines);
}

std::int32_t search_multipv() { return configured_multipv.load(); }

void search_set_kind(SearchKind kind) {
    search_stop_and_wait();
    if (configured_kind.exchange(kind) != kind) transpositions_clear();
}

SearchKind search_kind() { return static_cast<SearchKind>(configured_kind.load()); }
