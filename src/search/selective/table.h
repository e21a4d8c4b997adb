// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search's transposition table: buckets of three 10-byte
// entries in 32 bytes, addressed by the key's high bits and checked by its
// low 16, each keeping the static evaluation beside the score. It lives in
// memory it is handed (the Hash option's block, or a block of its own for
// independent searches), and zeroed memory is an empty table.
//
// Threads probe and store without a lock, field by field: an entry that
// mixes two threads' stores can only give a wrong move or score for one
// node, and every table move is checked before it is played.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/types.h"
#include "search/selective/score.h"

namespace selective {

enum Bound : std::uint8_t { BOUND_NONE = 0, BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3 };

// Depth of the quiescence search's entries; entries of no depth only hold an evaluation.
constexpr int DEPTH_QUIESCENCE = 0;
constexpr int DEPTH_NONE = -1;

struct TableEntry {
    std::uint16_t key16;
    Move move;
    std::int16_t score;
    std::int16_t eval;
    std::uint8_t depth8;     // depth - DEPTH_NONE; 0 marks an empty entry
    std::uint8_t gen_bound;  // generation (5 bits), on-PV flag, bound (2 bits)
};
static_assert(sizeof(TableEntry) == 10);

struct TableBucket {
    TableEntry entries[3];
    std::uint16_t padding;
};
static_assert(sizeof(TableBucket) == 32);

struct Table {
    TableBucket* buckets = nullptr;
    std::uint64_t bucket_count = 0;
    std::uint8_t generation = 0;  // in steps of 8 (the low bits hold the flag and bound)
};

// What a probe found, already decoded; the score is relative to the ply.
struct TableHit {
    bool found = false;
    Move move = NO_MOVE;
    int score = SCORE_NONE;
    int eval = SCORE_NONE;
    int depth = DEPTH_NONE;
    Bound bound = BOUND_NONE;
    bool was_pv = false;
};

// Points the table at a zeroed (or earlier used) block of the given size.
void table_attach(Table& table, void* memory, std::size_t bytes);
// A new search: older entries give way first.
void table_new_search(Table& table);

inline TableBucket& table_bucket(const Table& table, std::uint64_t key) {
    const auto index = static_cast<std::uint64_t>((static_cast<unsigned __int128>(key) * table.bucket_count) >> 64);
    return table.buckets[index];
}
inline void table_prefetch(const Table& table, std::uint64_t key) { __builtin_prefetch(&table_bucket(table, key)); }

// The entry for the key, or the one a store for it should replace; hit says which.
TableEntry* table_probe(const Table& table, std::uint64_t key, int ply, TableHit& hit);
void table_store(const Table& table, TableEntry* entry, std::uint64_t key, int score, int eval, int depth, Bound bound, Move move,
                 bool pv, int ply);
// Permille of the entries written in this search, from the first thousand buckets.
int table_hashfull(const Table& table);

}  // namespace selective
