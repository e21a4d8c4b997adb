// SPDX-License-Identifier: GPL-3.0-or-later
// The millisecond clock everything that times itself reads: budgets, the
// search's speed figures, the suites' and perft's times.
#pragma once

#include <chrono>
#include <cstdint>

// Steady-clock milliseconds truncated to 32 bits; only differences are used.
// A steady clock, because a wall clock set back or forward during a game must
// not stretch or cut a budget.
inline std::int32_t time_now_ms() {
    auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(micros / 1000)));
}

// Milliseconds since a reading of time_now_ms, correct across the 32-bit wrap.
inline std::int32_t time_elapsed_ms(std::int32_t since) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(time_now_ms()) - static_cast<std::uint32_t>(since));
}
