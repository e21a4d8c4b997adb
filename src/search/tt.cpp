// SPDX-License-Identifier: GPL-3.0-or-later
// The transposition table: one flat array of 16-byte entries addressed by the
// position key, linear probing in a 16-slot window plus one overflow slot,
// and an age on every entry that a periodic maintenance pass lowers.
//
// Search threads probe and store without a lock. Each slot is two words; the
// first holds the key XOR the second's move, score, bound and depth, so an
// entry torn between two threads' stores decodes to a key nobody stored and
// is never taken for a hit. The age (and the generation it was written in)
// sit outside the check, so raising it on a hit is one word's store.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "board/notation.h"
#include "board/output.h"
#include "board/require.h"
#include "board/types.h"
#include "search/search.h"
#include "search/table_index.h"
#include "search/table_memory.h"
#include "search/tt_prefetch.h"

const char* transpositions_detail::prefetch_base = nullptr;
TableIndex transpositions_detail::prefetch_index = table_index_for(1);

namespace {

constexpr std::int32_t ENTRIES_PER_MIB = TRANSPOSITION_ENTRIES_PER_MIB;
constexpr std::int32_t MAX_HASH_MIB = 32766;
static_assert(MAX_HASH_MIB <= static_cast<std::int32_t>(TABLE_MAX_MIB));
static_assert(ENTRIES_PER_MIB == 1 << TABLE_SLOTS_PER_MIB_BITS);
constexpr int WINDOW = 16;
constexpr std::int32_t DEFAULT_MIB = 128;

struct Slot {
    std::atomic<std::uint64_t> check;  // key ^ (data & CHECKED_BITS)
    std::atomic<std::uint64_t> data;   // move, score, bound, depth, age, generation
};
static_assert(sizeof(Slot) == transpositions_detail::SLOT_BYTES);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

constexpr std::uint64_t CHECKED_BITS = (std::uint64_t{1} << 48) - 1;
constexpr int AGE_SHIFT = 48;
constexpr int GENERATION_SHIFT = 56;

// While several threads search, the stores do not run the maintenance pass
// (it moves entries under the other threads' feet); they count a generation
// instead, and an entry's age is what it was written with less the
// generations since. A pass folds the generations back into the ages.
std::atomic<std::uint8_t> generation{0};
std::atomic<bool> shared_stores{false};
std::atomic<std::uint64_t> shared_store_count{0};
constexpr std::uint64_t SHARED_COUNT_SAMPLE = 1024;  // one store in 1024, by its key, is counted as 1024

Slot* array = nullptr;
std::int32_t size = DEFAULT_MIB * ENTRIES_PER_MIB;
std::int32_t put_counter = 0;  // stores since the last pass, by a single searching thread
std::int32_t maintenance_freq = size / 24;
TableIndex index_of_size = table_index_for(DEFAULT_MIB);
// False while every byte is still zero (fresh memory, or just cleared): a
// clear then has nothing to do and leaves the pages untouched.
std::atomic<bool> written{false};

// Read first: the threads' stores never write the flag's line once it is set.
inline void mark_written() {
    if (!written.load(std::memory_order_relaxed)) written.store(true, std::memory_order_relaxed);
}

inline std::size_t bytes_of(std::int32_t entries) { return sizeof(Slot) * static_cast<std::size_t>(entries); }

std::uint64_t relaxed(const std::atomic<std::uint64_t>& word) { return word.load(std::memory_order_relaxed); }

std::uint8_t age_of(std::uint64_t data, std::uint8_t now) {
    const std::uint8_t stored = static_cast<std::uint8_t>(data >> AGE_SHIFT);
    const std::uint8_t since = static_cast<std::uint8_t>(now - static_cast<std::uint8_t>(data >> GENERATION_SHIFT));
    return stored > since ? static_cast<std::uint8_t>(stored - since) : 0;
}

std::uint64_t with_age(std::uint64_t data, std::uint8_t age, std::uint8_t now) {
    return (data & CHECKED_BITS) | (std::uint64_t{age} << AGE_SHIFT) | (std::uint64_t{now} << GENERATION_SHIFT);
}

std::uint8_t current_generation() { return generation.load(std::memory_order_relaxed); }

TranspositionEntry decode(const Slot& slot, std::uint8_t now) {
    const std::uint64_t data = relaxed(slot.data);
    TranspositionEntry e;
    e.hash = relaxed(slot.check) ^ (data & CHECKED_BITS);
    e.move = static_cast<Move>(data);
    e.score = static_cast<std::int16_t>(static_cast<std::uint16_t>(data >> 16));
    e.bound = static_cast<std::uint8_t>(data >> 32);
    e.depth = static_cast<std::uint8_t>(data >> 40);
    e.age = age_of(data, now);
    return e;
}

void write(Slot& slot, std::uint64_t key, std::uint64_t data) {
    slot.data.store(data, std::memory_order_relaxed);
    slot.check.store(key ^ (data & CHECKED_BITS), std::memory_order_relaxed);
}

void copy(Slot& to, const Slot& from) {
    to.check.store(relaxed(from.check), std::memory_order_relaxed);
    to.data.store(relaxed(from.data), std::memory_order_relaxed);
}

void set_age(Slot& slot, std::uint64_t data, std::uint8_t age, std::uint8_t now) {
    slot.data.store(with_age(data, age, now), std::memory_order_relaxed);
}

// key mod size, by the reciprocal of the size in MiB.
inline std::int32_t home_slot(std::uint64_t key) { return static_cast<std::int32_t>(table_home_slot(index_of_size, key)); }

// Threads that clear and map the table: every core, as only the command
// thread waits on them.
unsigned table_threads() { return std::thread::hardware_concurrency(); }

// Takes over a fresh, zeroed block of the given number of entries. Its pages
// are mapped now, with all threads, so that neither the next clear nor the
// search has to wait for page faults.
void adopt(Slot* block, std::int32_t entries) {
    table_memory_prefault(block, bytes_of(entries), table_threads());
    array = block;
    size = entries;
    index_of_size = table_index_for(static_cast<std::uint32_t>(entries / ENTRIES_PER_MIB));
    transpositions_detail::prefetch_base = reinterpret_cast<const char*>(block);
    transpositions_detail::prefetch_index = index_of_size;
    maintenance_freq = size / 24;
    put_counter = 0;
    written.store(false, std::memory_order_relaxed);
}

inline std::int32_t wrap(std::int64_t index) {
    index %= size;
    if (index < 0) index += size;
    return static_cast<std::int32_t>(index);
}

// The slot a probe for the key ends on: the first slot of the window holding
// the key or free, else the overflow slot.
inline Slot& probe_slot(std::uint64_t key, std::uint8_t now) {
    std::int32_t index = home_slot(key);
    for (int i = 0; i < WINDOW; ++i) {
        Slot& slot = array[index];
        const std::uint64_t data = relaxed(slot.data);
        if ((relaxed(slot.check) ^ (data & CHECKED_BITS)) == key || age_of(data, now) == 0) return slot;
        if (++index == size) index = 0;
    }
    return array[index];
}

// Runs only while no other thread uses the table.
void maintenance_pass() {
    const std::uint8_t now = current_generation();
    for (std::int32_t i = 0; i < size; ++i) {
        Slot& e = array[i];
        const std::uint64_t data = relaxed(e.data);
        std::uint8_t age = age_of(data, now);
        if (age == 0) {
            if (data >> AGE_SHIFT != 0) set_age(e, data, 0, now);  // expired by generations
            continue;
        }
        set_age(e, data, --age, now);
        if (age == 0) continue;
        const std::int32_t home = home_slot(relaxed(e.check) ^ (data & CHECKED_BITS));
        if (home == i) continue;
        for (std::int32_t j = home; j != i; j = j + 1 == size ? 0 : j + 1) {
            if (age_of(relaxed(array[j].data), now) == 0) {
                copy(array[j], e);
                set_age(e, relaxed(e.data), 0, now);
                break;
            }
        }
    }
    put_counter = 0;
}

// With several threads storing: a generation passes every maintenance_freq
// stores, counted from a sample of them so that the threads do not all write
// one counter.
void count_shared_store(std::uint64_t key) {
    if ((key & (SHARED_COUNT_SAMPLE - 1)) != 0) return;
    const std::uint64_t freq = static_cast<std::uint64_t>(maintenance_freq);
    const std::uint64_t before = shared_store_count.fetch_add(SHARED_COUNT_SAMPLE, std::memory_order_relaxed);
    const std::uint64_t after = before + SHARED_COUNT_SAMPLE;
    for (std::uint64_t passes = after / freq - before / freq; passes > 0; --passes)
        generation.fetch_add(1, std::memory_order_relaxed);
}

// A zeroed block of the given number of entries, or nullptr.
Slot* allocate_entries(std::int32_t entries) { return static_cast<Slot*>(table_memory_allocate(bytes_of(entries))); }

}  // namespace

void transpositions_init() {
    if (array != nullptr) return;
    const std::int32_t wanted = size / ENTRIES_PER_MIB;
    // Without memory for the default size the engine still plays, with the
    // largest halving of it that can be had.
    std::int32_t megabytes = wanted;
    Slot* block = nullptr;
    for (; megabytes >= 1; megabytes /= 2) {
        block = allocate_entries(megabytes * ENTRIES_PER_MIB);
        if (block != nullptr) break;
    }
    require(block != nullptr, "cannot allocate a transposition table of even 1 MiB\n");
    adopt(block, megabytes * ENTRIES_PER_MIB);
    if (megabytes != wanted) {
        search_print_lines("info string cannot allocate a hash table of %d MiB, using %d MiB\n", wanted, megabytes);
    }
}

void transpositions_release() {
    table_memory_release(array, bytes_of(size));
    array = nullptr;
    size = DEFAULT_MIB * ENTRIES_PER_MIB;  // what the next start-up allocates
}

std::int32_t transpositions_size() { return size; }

void* transpositions_block(std::size_t& bytes) {
    mark_written();
    bytes = bytes_of(size);
    return array;
}

void transpositions_put(std::uint64_t key, std::uint8_t depth, std::int16_t score, Move move, std::uint8_t bound) {
    mark_written();
    if (shared_stores.load(std::memory_order_relaxed)) count_shared_store(key);
    else if (++put_counter == maintenance_freq)
        maintenance_pass();
    const std::uint8_t now = current_generation();
    std::int32_t index = home_slot(key);
    Slot* slot = nullptr;
    for (int i = 0; i < WINDOW; ++i) {
        Slot& e = array[index];
        const std::uint64_t data = relaxed(e.data);
        if ((relaxed(e.check) ^ (data & CHECKED_BITS)) == key || age_of(data, now) < 4) {
            slot = &e;
            break;
        }
        if (++index == size) index = 0;
    }
    if (slot == nullptr) slot = &array[index];  // the overflow slot
    const std::uint64_t fields = std::uint64_t{move} | std::uint64_t{static_cast<std::uint16_t>(score)} << 16 |
                                 std::uint64_t{bound} << 32 | std::uint64_t{depth} << 40;
    write(*slot, key, with_age(fields, 12, now));
}

TranspositionEntry transpositions_get(std::uint64_t key) {
    const std::uint8_t now = current_generation();
    Slot& slot = probe_slot(key, now);
    TranspositionEntry e = decode(slot, now);
    if (e.hash == key && e.age <= 11) {
        e.age = static_cast<std::uint8_t>(e.age + 2);
        set_age(slot, relaxed(slot.data), e.age, now);
        mark_written();
    }
    return e;
}

void transpositions_share_stores(bool shared) { shared_stores.store(shared, std::memory_order_relaxed); }

void transpositions_clear() {
    search_stop_and_wait();
    // A table that was never written since it was allocated or cleared is
    // still all zeros.
    if (written.load(std::memory_order_relaxed)) table_memory_zero(array, bytes_of(size), table_threads());
    written.store(false, std::memory_order_relaxed);
    put_counter = 0;
}

void transpositions_maintenance() {
    search_stop_and_wait();
    maintenance_pass();
}

void transpositions_set_hash_size(std::int32_t megabytes) {
    require(megabytes < MAX_HASH_MIB + 1, "hash size was too big %lu vs max %d\n",
            static_cast<unsigned long>(static_cast<std::uint32_t>(megabytes)), MAX_HASH_MIB);
    require(megabytes > 0, "hash size was too small %lu vs min %d\n",
            static_cast<unsigned long>(static_cast<std::uint32_t>(megabytes)), 1);
    search_stop_and_wait();
    const std::int32_t entries = megabytes * ENTRIES_PER_MIB;
    Slot* fresh = allocate_entries(entries);
    if (fresh == nullptr) {
        // The table we have stays in use, untouched.
        search_print_lines("info string cannot allocate a hash table of %d MiB, keeping %d MiB\n", megabytes,
                           size / ENTRIES_PER_MIB);
        return;
    }
    table_memory_release(array, bytes_of(size));
    adopt(fresh, entries);
}

std::int32_t transpositions_hashfull() {
    constexpr std::int32_t SAMPLE = 1000;
    const std::int32_t sample = size < SAMPLE ? size : SAMPLE;
    const std::uint8_t now = current_generation();
    std::int32_t live = 0;
    for (std::int32_t i = 0; i < sample; ++i) live += decode(array[i], now).age != 0 ? 1 : 0;
    return live * 1000 / sample;
}

void transpositions_status() {
    OutputLock output;
    std::int64_t live = 0, natural = 0, age_sum = 0, offset_sum = 0;
    std::int32_t largest = 0;
    const std::uint8_t now = current_generation();
    for (std::int32_t i = 0; i < size; ++i) {
        const TranspositionEntry e = decode(array[i], now);
        if (e.age == 0) continue;
        ++live;
        age_sum += e.age;
        const std::int32_t home = home_slot(e.hash);
        if (home == i) {
            ++natural;
        } else {
            const std::int32_t offset = i >= home ? i - home : i - home + size;
            offset_sum += offset;
            if (offset > largest) largest = offset;
        }
    }
    const std::int64_t natural_percent = live > 0 ? natural * 100 / live : 0;
    std::printf("entries = %d/%d (%d%%)\n", static_cast<int>(live), size, static_cast<int>(live / (size / 100)));
    std::printf("natural = %d/%d (%d%%)\n", static_cast<int>(natural), static_cast<int>(live), static_cast<int>(natural_percent));
    std::printf("average offset = %d, largest = %d\n", live ? static_cast<int>(offset_sum / live) : 0, largest);
    std::printf("average age = %d\n", live ? static_cast<int>(age_sum / live) : 0);
}

void transpositions_print_line(std::int32_t index) {
    OutputLock output;
    const TranspositionEntry e = decode(array[wrap(index)], current_generation());
    const std::int32_t home = home_slot(e.hash);
    const char status = e.depth == 0 ? ' ' : (e.age != 0 ? 'A' : 'O');
    const char natural = (home == index && e.age != 0) ? 'N' : ' ';
    char move[8];
    parsing_move_to_text(e.move, move);
    std::printf("[ %c %c | i: %6d | nat: %6d | age: %7d | d: %2d | ", status, natural, index, home, e.age, e.depth);
    std::printf(" | hash: %20llu] ", static_cast<unsigned long long>(e.hash));
    std::printf("%s eval %d\n", move, e.score);
}

void transpositions_print_bucket(std::uint64_t key, std::int32_t offset) {
    OutputLock output;
    const Slot& reached = probe_slot(key, current_generation());
    const std::int64_t b = static_cast<std::int64_t>(&reached - array) + offset;
    for (int k = -4; k <= 4; ++k) {
        if (k == 0) std::printf("*\n");
        transpositions_print_line(wrap(b + k));
        if (k == 0) std::printf("*\n");
    }
}

void search_tt_command(const Board& board, char** args, int count) {
    const std::uint64_t key = board.history[board.ply].hash;
    if (count == 0) {
        search_print_lines("ttkey = %llu\n", static_cast<unsigned long long>(key));
        return;
    }
    const char* word = args[0];
    if (std::strncmp(word, "clear", 5) == 0) {
        transpositions_clear();
    } else if (std::strncmp(word, "clean", 5) == 0) {
        transpositions_maintenance();
    } else if (std::strncmp(word, "status", 6) == 0) {
        search_stop_and_wait();  // a running search changes the table under the report
        transpositions_status();
    } else if (std::strncmp(word, "print", 5) == 0) {
        search_stop_and_wait();
        long long n = count >= 2 ? std::strtoll(args[1], nullptr, 10) : 0;
        if (n == 0 || n > size) n = size;  // never past the end of the table
        OutputLock output;                 // one flush for the whole listing
        for (long long i = 0; i < n; ++i) transpositions_print_line(static_cast<std::int32_t>(i));
    } else if (std::strncmp(word, "row", 3) == 0) {
        search_stop_and_wait();
        const long long offset = count >= 2 ? std::strtoll(args[1], nullptr, 10) : 0;
        transpositions_print_bucket(key, static_cast<std::int32_t>(offset % size));
    }
}
