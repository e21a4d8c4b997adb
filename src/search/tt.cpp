// The transposition table: one flat array of 16-byte entries addressed by the
// position key, linear probing in a 16-slot window plus one overflow slot,
// and an age on every entry that a periodic maintenance pass lowers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "board/notation.h"
#include "board/require.h"
#include "board/types.h"
#include "search/search.h"
#include "search/table_index.h"
#include "search/table_memory.h"

namespace {

constexpr std::int32_t ENTRIES_PER_MIB = TRANSPOSITION_ENTRIES_PER_MIB;
constexpr std::int32_t MAX_HASH_MIB = 32766;
static_assert(MAX_HASH_MIB <= static_cast<std::int32_t>(TABLE_MAX_MIB));
static_assert(ENTRIES_PER_MIB == 1 << TABLE_SLOTS_PER_MIB_BITS);
constexpr int WINDOW = 16;
constexpr std::int32_t DEFAULT_MIB = 128;

TranspositionEntry* array = nullptr;
std::int32_t size = DEFAULT_MIB * ENTRIES_PER_MIB;
std::int32_t put_counter = 0;
std::int32_t maintenance_freq = size / 24;
TableIndex index_of_size = table_index_for(DEFAULT_MIB);
// False while every byte is still zero (fresh memory, or just cleared): a
// clear then has nothing to do and leaves the pages untouched.
bool written = false;

inline std::size_t bytes_of(std::int32_t entries) {
    return sizeof(TranspositionEntry) * static_cast<std::size_t>(entries);
}

// key mod size, by the reciprocal of the size in MiB.
inline std::int32_t home_slot(std::uint64_t key) {
    return static_cast<std::int32_t>(table_home_slot(index_of_size, key));
}

// Threads that clear and map the table: every core, as only the command
// thread waits on them.
unsigned table_threads() { return std::thread::hardware_concurrency(); }

// Takes over a fresh, zeroed block of the given number of entries. Its pages
// are mapped now, with all threads, so that neither the next clear nor the
// search has to wait for page faults.
void adopt(TranspositionEntry* block, std::int32_t entries) {
    table_memory_prefault(block, bytes_of(entries), table_threads());
    array = block;
    size = entries;
    index_of_size = table_index_for(static_cast<std::uint32_t>(entries / ENTRIES_PER_MIB));
    maintenance_freq = size / 24;
    put_counter = 0;
    written = false;
}

inline std::int32_t wrap(std::int64_t index) {
    index %= size;
    if (index < 0) index += size;
    return static_cast<std::int32_t>(index);
}

// The slot a probe for the key ends on: the first slot of the window holding
// the key or free, else the overflow slot.
inline TranspositionEntry& probe_slot(std::uint64_t key) {
    std::int32_t index = home_slot(key);
    for (int i = 0; i < WINDOW; ++i) {
        TranspositionEntry& e = array[index];
        if (e.hash == key || e.age == 0) return e;
        if (++index == size) index = 0;
    }
    return array[index];
}

void maintenance_pass() {
    for (std::int32_t i = 0; i < size; ++i) {
        TranspositionEntry& e = array[i];
        if (e.age == 0) continue;
        if (--e.age == 0) continue;
        const std::int32_t home = home_slot(e.hash);
        if (home == i) continue;
        for (std::int32_t j = home; j != i; j = j + 1 == size ? 0 : j + 1) {
            if (array[j].age == 0) {
                array[j] = e;
                e.age = 0;
                break;
            }
        }
    }
    put_counter = 0;
}

// A zeroed block of the given number of entries, or nullptr.
TranspositionEntry* allocate_entries(std::int32_t entries) {
    return static_cast<TranspositionEntry*>(table_memory_allocate(bytes_of(entries)));
}

}  // namespace

void transpositions_init() {
    if (array != nullptr) return;
    const std::int32_t wanted = size / ENTRIES_PER_MIB;
    // Without memory for the default size the engine still plays, with the
    // largest halving of it that can be had.
    std::int32_t megabytes = wanted;
    TranspositionEntry* block = nullptr;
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

void transpositions_put(std::uint64_t key, std::uint8_t depth, std::int16_t score, Move move, std::uint8_t bound) {
    written = true;
    if (++put_counter == maintenance_freq) maintenance_pass();
    std::int32_t index = home_slot(key);
    TranspositionEntry* slot = nullptr;
    for (int i = 0; i < WINDOW; ++i) {
        TranspositionEntry& e = array[index];
        if (e.hash == key || e.age < 4) {
            slot = &e;
            break;
        }
        if (++index == size) index = 0;
    }
    if (slot == nullptr) slot = &array[index];  // the overflow slot
    slot->hash = key;
    slot->move = move;
    slot->score = score;
    slot->bound = bound;
    slot->depth = depth;
    slot->age = 12;
}

TranspositionEntry& transpositions_get(std::uint64_t key) {
    TranspositionEntry& e = probe_slot(key);
    if (e.hash == key && e.age <= 11) {
        e.age = static_cast<std::uint8_t>(e.age + 2);
        written = true;
    }
    return e;
}

void transpositions_clear() {
    search_stop_and_wait();
    // A table that was never written since it was allocated or cleared is
    // still all zeros.
    if (written) table_memory_zero(array, bytes_of(size), table_threads());
    written = false;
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
    TranspositionEntry* fresh = allocate_entries(entries);
    if (fresh == nullptr) {
        // The table we have stays in use, untouched.
        search_print_lines("info string cannot allocate a hash table of %d MiB, keeping %d MiB\n", megabytes,
                           size / ENTRIES_PER_MIB);
        return;
    }
    table_memory_release(array, bytes_of(size));
    adopt(fresh, entries);
}

void transpositions_status() {
    std::int64_t live = 0, natural = 0, age_sum = 0, offset_sum = 0;
    std::int32_t largest = 0;
    for (std::int32_t i = 0; i < size; ++i) {
        const TranspositionEntry& e = array[i];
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
    // Up to 99 live entries the percentage is computed directly: the
    // hundredth of the count would be 0.
    std::int64_t natural_percent = 0;
    if (live >= 100) natural_percent = natural / (live / 100);
    else if (live > 0) natural_percent = natural * 100 / live;
    std::printf("entries = %d/%d (%d%%)\n", static_cast<int>(live), size, static_cast<int>(live / (size / 100)));
    std::printf("natural = %d/%d (%d%%)\n", static_cast<int>(natural), static_cast<int>(live),
                static_cast<int>(natural_percent));
    std::printf("average offset = %d, largest = %d\n", live ? static_cast<int>(offset_sum / live) : 0, largest);
    std::printf("average age = %d\n", live ? static_cast<int>(age_sum / live) : 0);
}

void transpositions_print_line(std::int32_t index) {
    const TranspositionEntry& e = array[wrap(index)];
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
    const TranspositionEntry& reached = probe_slot(key);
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
        long n = count >= 2 ? std::strtol(args[1], nullptr, 10) : 0;
        if (n == 0 || n > size) n = size;  // never past the end of the table
        for (long i = 0; i < n; ++i) transpositions_print_line(static_cast<std::int32_t>(i));
    } else if (std::strncmp(word, "row", 3) == 0) {
        search_stop_and_wait();
        const long offset = count >= 2 ? std::strtol(args[1], nullptr, 10) : 0;
        transpositions_print_bucket(key, static_cast<std::int32_t>(offset % size));
    }
}
