// SPDX-License-Identifier: GPL-3.0-or-later
// Probing, replacing and storing entries of the selective search's table.
#include "search/selective/table.h"

#include <atomic>

namespace selective {

namespace {

constexpr std::uint8_t GENERATION_STEP = 8;
constexpr std::uint8_t GENERATION_MASK = 0xF8;
constexpr std::uint8_t PV_FLAG = 4;
constexpr std::uint8_t BOUND_MASK = 3;

inline std::uint16_t check_bits(std::uint64_t key) { return static_cast<std::uint16_t>(key); }

// Threads read and write entries field by field without a lock: each field
// is one relaxed atomic access (a plain move on x86), so an entry may mix two
// threads' stores but no field is ever torn.
template <typename T> inline T load_field(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <typename T> inline void store_field(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

TableEntry load_entry(const TableEntry& e) {
    TableEntry copy;
    copy.key16 = load_field(e.key16);
    copy.move = load_field(e.move);
    copy.score = load_field(e.score);
    copy.eval = load_field(e.eval);
    copy.depth8 = load_field(e.depth8);
    copy.gen_bound = load_field(e.gen_bound);
    return copy;
}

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
    TableEntry seen[3];
    for (int i = 0; i < 3; ++i) seen[i] = load_entry(bucket.entries[i]);
    for (int i = 0; i < 3; ++i) {
        const TableEntry& e = seen[i];
        if (e.key16 != check || e.depth8 == 0) continue;
        // Found: it counts as written in this search from now on. Most hits
        // are of this search already, and leave the cache line clean.
        const auto renewed = static_cast<std::uint8_t>(table.generation | (e.gen_bound & (PV_FLAG | BOUND_MASK)));
        if (renewed != e.gen_bound) store_field(bucket.entries[i].gen_bound, renewed);
        hit.found = true;
        hit.move = e.move;
        hit.score = score_from_table(e.score, ply);
        hit.eval = e.eval;
        hit.depth = e.depth8 + DEPTH_NONE;
        hit.bound = static_cast<Bound>(e.gen_bound & BOUND_MASK);
        hit.was_pv = (e.gen_bound & PV_FLAG) != 0;
        return &bucket.entries[i];
    }
    hit = TableHit{};
    int victim = 0;
    for (int i = 1; i < 3; ++i)
        if (keep_value(table, seen[i]) < keep_value(table, seen[victim])) victim = i;
    return &bucket.entries[victim];
}

void table_store(const Table& table, TableEntry* slot, std::uint64_t key, int score, int eval, int depth, Bound bound, Move move,
                 bool pv, int ply) {
    const TableEntry e = load_entry(*slot);
    const std::uint16_t check = check_bits(key);
    const bool same = e.key16 == check && e.depth8 != 0;
    // The move of an earlier store stays when this one brings none.
    if (move != NO_MOVE || !same) store_field(slot->move, move);
    // The position's own entry gives way unless it is much deeper than this
    // result and the result is only a bound.
    if (!same || bound == BOUND_EXACT || depth - DEPTH_NONE + 2 * pv > e.depth8 - 4 || age_of(table, e) != 0) {
        store_field(slot->key16, check);
        store_field(slot->score, static_cast<std::int16_t>(score == SCORE_NONE ? SCORE_NONE : score_to_table(score, ply)));
        store_field(slot->eval, static_cast<std::int16_t>(eval));
        store_field(slot->depth8, static_cast<std::uint8_t>(depth - DEPTH_NONE));
        store_field(slot->gen_bound, static_cast<std::uint8_t>(table.generation | (pv ? PV_FLAG : 0) | bound));
    }
}

int table_hashfull(const Table& table) {
    const std::uint64_t sample = table.bucket_count < 1000 ? table.bucket_count : 1000;
    if (sample == 0) return 0;
    std::uint64_t live = 0;
    for (std::uint64_t i = 0; i < sample; ++i)
        for (const TableEntry& entry : table.buckets[i].entries) {
            const TableEntry e = load_entry(entry);
            live += e.depth8 != 0 && age_of(table, e) == 0 ? 1 : 0;
        }
    return static_cast<int>(live * 1000 / (3 * sample));
}

}  // namespace selective
