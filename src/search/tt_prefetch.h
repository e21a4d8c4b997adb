// SPDX-License-Identifier: GPL-3.0-or-later
// Fetching a key's home slot of the transposition table into the cache ahead
// of the probe, so that the load the probe starts with seldom waits on memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/table_index.h"

namespace transpositions_detail {

// The table as the prefetch sees it: its first byte and its size. Set with
// every new table; a prefetch never faults, whatever the address.
extern const char* prefetch_base;
extern TableIndex prefetch_index;
constexpr std::size_t SLOT_BYTES = 16;

}  // namespace transpositions_detail

inline void transpositions_prefetch(std::uint64_t key) {
    using namespace transpositions_detail;
    __builtin_prefetch(prefetch_base + SLOT_BYTES * table_home_slot(prefetch_index, key));
}
