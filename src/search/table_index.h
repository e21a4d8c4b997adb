// SPDX-License-Identifier: GPL-3.0-or-later
// The home slot of a key in a table of a whole number of MiB without a
// division. A table of m MiB has m × 65536 slots, so key mod (m × 65536) is
// (key / 65536 mod m) × 65536 + key mod 65536, and the remainder by m comes
// from a precomputed 64-bit reciprocal: for numerators below 2^48 and m below
// 2^15 the fraction c × n mod 2^64 (c = ceil(2^64 / m)) times m, shifted down
// by 64, is exactly n mod m (F = 64 bits of fraction cover 48 + 15).
#pragma once

#include <cstdint>

struct TableIndex {
    std::uint64_t reciprocal;  // ceil(2^64 / mib), wrapping to 0 for 1 MiB
    std::uint64_t mib;
};

constexpr std::uint32_t TABLE_SLOTS_PER_MIB_BITS = 16;
constexpr std::uint32_t TABLE_MAX_MIB = (1u << 15) - 1;  // where the reciprocal stays exact

constexpr TableIndex table_index_for(std::uint32_t mib) { return {~std::uint64_t{0} / mib + 1, mib}; }

inline std::uint32_t table_home_slot(const TableIndex& index, std::uint64_t key) {
    const std::uint64_t fraction = index.reciprocal * (key >> TABLE_SLOTS_PER_MIB_BITS);
    const auto block = static_cast<std::uint64_t>((static_cast<unsigned __int128>(fraction) * index.mib) >> 64);
    return static_cast<std::uint32_t>((block << TABLE_SLOTS_PER_MIB_BITS) |
                                      (key & ((std::uint64_t{1} << TABLE_SLOTS_PER_MIB_BITS) - 1)));
}
