// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search's two bounds on the move's time, in milliseconds from
// the budget's start (time/budget.h): past the soft bound it starts no new
// iteration (the driver scales it by how settled the search is), at the
// hard bound it stops at once. Set by time management; -1 when unset.
#pragma once

#include <atomic>
#include <cstdint>

inline std::atomic<std::int32_t> selective_soft_ms{-1};
inline std::atomic<std::int32_t> selective_hard_ms{-1};
