// Search: iterative deepening, node and quiescence search, move ordering,
// transposition table, search threads and the progress lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>

#include "board/board.h"

// The pending result of a search. Releasing the last handle of a running
// search waits for it to deliver its move.
using SearchHandle = std::shared_future<Move>;

// ---- search threads and stopping ----
extern std::atomic<bool> async_is_currently_searching;
extern std::atomic<bool> async_is_stop_command_given;
extern std::atomic<std::uint64_t> node_count;

SearchHandle search_async_depth(const Board& board, std::uint8_t max_depth, bool report);
SearchHandle search_async_time(const Board& board, std::int32_t milliseconds, bool report);
void stopwatch_sleep(std::int32_t milliseconds, std::function<void()> callback);
void search_async_stop();

// ---- driver ----
Move search_iterative(const Board& board, std::uint8_t max_depth, bool report);

// ---- progress lines ----
void parsing_printbestmove(Move best, Move ponder);
