// The time budget of the move being searched, shared by time management, the
// "ponderhit" command, the timers and the search driver.
#include <chrono>

#include "time/timeman.h"

std::atomic<bool> is_in_time_manage_mode{false};
std::atomic<std::int32_t> start{-1};
std::atomic<std::int32_t> allotted_time{-1};

// A steady clock: only differences are used, and a wall clock set back or
// forward during a game must not stretch or cut a budget.
std::int32_t time_now_ms() {
    auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(micros / 1000)));
}

std::int32_t time_elapsed_ms(std::int32_t since) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(time_now_ms()) - static_cast<std::uint32_t>(since));
}
