// SPDX-License-Identifier: GPL-3.0-or-later
// Probing, replacing and storing entries of the selective search's table.
#include "search/selective/table.h"

namespace selective {

namespace {

constexpr std::uint8_t GENERATION_STEP = 8;
constexpr std::uint8_t GENERATION_MASK = 0xF8;
constexpr std::uint8_t PV_FLAG = 4;
constexpr std::uint8_t BOUND_MASK = 3;

inline std::uint16_t check_bits(std::uint64_t key) { return static_cast<std::uint16_t>(key); }

// Generations since the entry was written (0 to 31).
inline int age_of(const Table& table, const TableEntry& e) {
    return ((table.generation - (e.gen_bound & GENERATION_MASK)) & GENERATION_MASK) / GENERATION_STEP;
}

// What an entry is worth keeping: deep entries of recent searches; an empty one nothing.
inline int keep_value(const Table& table, const TableEntry& e) { return e.depth8 == 0 ? -1024 : e.depth8 - 8 * age_of(table, e); }

}  // namespace

void table_attach(Table& table, void* memory, std::size_t bytes) {
    table.buckets = static_cast<TableBucket*>(memory);
    table.bucket_count = bytes / sizeof(TableBucket);
}

void table_new_search(Table& table) { table.generation = static_cast<std::uint8_t>(table.generation + GENERATION_STEP); }

TableEntry* table_probe(const Table& table, std::uint64_t key, int ply, TableHit& hit) {
    TableBucket& bucket = table_bucket(table, key);
    const std::uint16_t check = check_bits(key);
    for (TableEntry& e : bucket.entries) {
        if (e.key16 != check || e.depth8 == 0) continue;
        // Found: it counts as written in this search from now on.
        e.gen_bound = static_cast<std::uint8_t>(table.generation | (e.gen_bound & (PV_FLAG | BOUND_MASK)));
        hit.found = true;
        hit.move = e.move;
        hit.score = score_from_table(e.score, ply);
        hit.eval = e.eval;
        hit.depth = e.depth8 + DEPTH_NONE;
        hit.bound = static_cast<Bound>(e.gen_bound & BOUND_MASK);
        hit.was_pv = (e.gen_bound & PV_FLAG) != 0;
        return &e;
    }
    hit = TableHit{};
    TableEntry* victim = &bucket.entries[0];
    for (TableEntry& e : bucket.entries)
        if (keep_value(table, e) < keep_value(table, *victim)) victim = &e;
    return victim;
}

void table_store(const Table& table, TableEntry* e, std::uint64_t key, int score, int eval, int depth, Bound bound, Move move,
                 bool pv, int ply) {
    const std::uint16_t check = check_bits(key);
    const bool same = e->key16 == check && e->depth8 != 0;
    // The move of an earlier store stays when this one brings none.
    if (move != NO_MOVE || !same) e->move = move;
    // The position's own entry gives way unless it is much deeper than this
    // result and the result is only a bound.
    if (!same || bound == BOUND_EXACT || depth - DEPTH_NONE + 2 * pv > e->depth8 - 4 || age_of(table, *e) != 0) {
        e->key16 = check;
        e->score = static_cast<std::int16_t>(score == SCORE_NONE ? SCORE_NONE : score_to_table(score, ply));
        e->eval = static_cast<std::int16_t>(eval);
        e->depth8 = static_cast<std::uint8_t>(depth - DEPTH_NONE);
        e->gen_bound = static_cast<std::uint8_t>(table.generation | (pv ? PV_FLAG : 0) | bound);
    }
}

int table_hashfull(const Table& table) {
    const std::uint64_t sample = table.bucket_count < 1000 ? table.bucket_count : 1000;
    if (sample == 0) return 0;
    std::uint64_t live = 0;
    for (std::uint64_t i = 0; i < sample; ++i)
        for (const TableEntry& e : table.buckets[i].entries) live += e.depth8 != 0 && age_of(table, e) == 0 ? 1 : 0;
    return static_cast<int>(live * 1000 / (3 * sample));
}

}  // namespace selective
