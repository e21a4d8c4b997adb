// Time management: clock "go" parameters to a time budget and a timer, and
// the budget values shared with the search.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/board.h"
#include "search/search.h"

// ---- the time budget of the current move ----
extern std::atomic<bool> is_in_time_manage_mode;
extern std::atomic<std::int32_t> start;          // wall-clock ms when the budget began, -1 if none
extern std::atomic<std::int32_t> allotted_time;  // ms, -1 if none

// Wall-clock milliseconds truncated to 32 bits; only differences are used.
std::int32_t time_now_ms();
