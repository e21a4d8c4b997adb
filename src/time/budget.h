// SPDX-License-Identifier: GPL-3.0-or-later
// The time budget of the move being searched. Time management and "ponderhit"
// set it; the search only asks whether it is spent and closes it when it ends.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/clock.h"

inline std::atomic<bool> is_in_time_manage_mode{false};
inline std::atomic<std::int32_t> start{-1};          // time_now_ms when the budget began, -1 if none
inline std::atomic<std::int32_t> allotted_time{-1};  // ms, -1 if none

// Between iterations: a time-managed search starts no new iteration once
// three quarters of its budget are gone (the next would rarely finish).
inline bool time_budget_spent() {
    if (!is_in_time_manage_mode.load()) return false;
    const std::int32_t allotted = allotted_time.load();
    return time_elapsed_ms(start.load()) > 3 * (allotted / 4);
}

// The search has ended: no budget stands until the next one is set.
inline void time_budget_close() {
    if (is_in_time_manage_mode.load()) {
        is_in_time_manage_mode.exchange(false);
        allotted_time.exchange(-1);
        start.exchange(-1);
    }
}
