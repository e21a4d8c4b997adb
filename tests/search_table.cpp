// SPDX-License-Identifier: GPL-3.0-or-later
// The transposition table: slot choice in the probe window, ages, the
// maintenance pass, resizing and the exact report texts.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "board/tables.h"
#include "search/search.h"
#include "search/table_index.h"
#include "search/table_memory.h"

namespace {

constexpr std::int32_t ONE_MIB = 65536;  // entries

// In a child process: a resize that cannot get its memory leaves the table
// as it was and says so. Exits 0 when it does.
void resize_beyond_the_address_limit() {
    const std::uint64_t key = 9;
    transpositions_put(key, 4, 77, 0x70C, EXACT);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = 512u << 20;  // no 1 GiB block can be had now
    setrlimit(RLIMIT_AS, &limit);
    testing::internal::CaptureStdout();
    transpositions_set_hash_size(1024);
    std::string text = testing::internal::GetCapturedStdout();
    bool kept = transpositions_size() == ONE_MIB && transpositions_get(key).score == 77;
    bool told = text == "info string cannot allocate a hash table of 1024 MiB, keeping 1 MiB\n";
    std::exit(kept && told ? 0 : 3);
}

// Address space in use now, in bytes.
std::uint64_t mapped_bytes() {
    unsigned long pages = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return static_cast<std::uint64_t>(pages) * 4096;
}

// Resident memory now, in bytes.
std::uint64_t resident_bytes() {
    unsigned long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%lu %lu", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<std::uint64_t>(resident) * 4096;
}

// In a child process: at start-up without room for the default 128 MiB the
// table takes the largest halving that fits, and says so. Exits 0 when it does.
void start_up_beyond_the_address_limit() {
    transpositions_release();
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = mapped_bytes() + (100u << 20);  // room for 64 MiB, not 128
    setrlimit(RLIMIT_AS, &limit);
    testing::internal::CaptureStdout();
    transpositions_init();
    std::string text = testing::internal::GetCapturedStdout();
    bool halved = transpositions_size() == 64 * ONE_MIB;
    bool told = text == "info string cannot allocate a hash table of 128 MiB, using 64 MiB\n";
    std::exit(halved && told ? 0 : 3);
}

class TableTest : public ::testing::Test {
protected:
    void SetUp() override {
        oracle_build_tables();
        transpositions_init();
        transpositions_set_hash_size(1);
        transpositions_clear();
    }
    // The key whose home slot is `home`, told apart by `n`.
    static std::uint64_t key_at(std::int32_t home, std::uint64_t n) {
        return static_cast<std::uint64_t>(home) + n * static_cast<std::uint64_t>(ONE_MIB);
    }
    static std::string status() {
        testing::internal::CaptureStdout();
        transpositions_status();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(TableTest, ClearedTableReportsZeroEverywhere) {
    EXPECT_EQ(transpositions_size(), ONE_MIB);
    EXPECT_EQ(status(),
              "entries = 0/65536 (0%)\n"
              "natural = 0/0 (0%)\n"
              "average offset = 0, largest = 0\n"
              "average age = 0\n");
}

TEST_F(TableTest, SeventeenKeysFillTheWindowThenTheOverflowSlotIsReused) {
    const std::int32_t home = 100;
    for (std::uint64_t n = 0; n < 17; ++n) transpositions_put(key_at(home, n), 3, static_cast<std::int16_t>(n), 0, EXACT);
    // keys 0..15 sit in home..home+15, key 16 in the overflow slot home+16
    for (std::uint64_t n = 0; n < 17; ++n) {
        const TranspositionEntry e = transpositions_get(key_at(home, n));
        ASSERT_EQ(e.hash, key_at(home, n)) << n;
        EXPECT_EQ(e.score, static_cast<std::int16_t>(n));
    }
    transpositions_put(key_at(home, 17), 3, 17, 0, EXACT);
    EXPECT_EQ(transpositions_get(key_at(home, 17)).hash, key_at(home, 17));
    EXPECT_NE(transpositions_get(key_at(home, 16)).hash, key_at(home, 16));  // overwritten
    EXPECT_EQ(transpositions_get(key_at(home, 15)).hash, key_at(home, 15));
    testing::internal::CaptureStdout();
    transpositions_status();
    std::string text = testing::internal::GetCapturedStdout();
    // 17 live, 1 at home, offsets 1..16 sum to 136: average 136 / 17 = 8
    EXPECT_EQ(text,
              "entries = 17/65536 (0%)\n"
              "natural = 1/17 (5%)\n"
              "average offset = 8, largest = 16\n"
              "average age = 12\n");
}

TEST_F(TableTest, AgesRiseOnHitsUpToThirteenAndFallWithMaintenance) {
    const std::uint64_t key = key_at(7, 1);
    transpositions_put(key, 5, 42, 0x70C, LOWER_BOUND);
    EXPECT_EQ(transpositions_get(key).age, 12);  // no raise at 12
    transpositions_maintenance();
    EXPECT_EQ(transpositions_get(key).age, 13);  // 11 + 2
    EXPECT_EQ(transpositions_get(key).age, 13);
    for (int i = 0; i < 13; ++i) transpositions_maintenance();
    EXPECT_EQ(status().substr(0, 23), "entries = 0/65536 (0%)\n");
    // an expired entry in its home slot is still found, and comes back with age 2
    const TranspositionEntry e = transpositions_get(key);
    EXPECT_EQ(e.hash, key);
    EXPECT_EQ(e.age, 2);
    EXPECT_EQ(e.move, 0x70C);
    EXPECT_EQ(e.depth, 5);
    EXPECT_EQ(e.bound, LOWER_BOUND);
}

TEST_F(TableTest, DisplacedEntryMovesHomeWhenTheHomeSlotFrees) {
    const std::int32_t home = 500;
    transpositions_put(key_at(home, 0), 1, 0, 0, EXACT);
    transpositions_put(key_at(home, 1), 1, 0, 0, EXACT);  // one past home
    // let the first expire: eleven passes leave both at 1, a probe revives only the second
    for (int i = 0; i < 11; ++i) transpositions_maintenance();
    transpositions_get(key_at(home, 1));  // age 1 -> 3
    transpositions_maintenance();         // first: 1 -> 0 (free); second: 3 -> 2, moves home
    EXPECT_EQ(status(),
              "entries = 1/65536 (0%)\n"
              "natural = 1/1 (100%)\n"
              "average offset = 0, largest = 0\n"
              "average age = 2\n");
    EXPECT_EQ(transpositions_get(key_at(home, 1)).hash, key_at(home, 1));
}

// The natural share is natural x 100 / live, for small and large counts alike.
TEST_F(TableTest, NaturalShareIsAPercentageOfTheLiveEntries) {
    for (std::int32_t n = 0; n < 267; ++n) transpositions_put(key_at(1000 + 20 * n, 0), 1, 0, 0, EXACT);
    const auto after_entries = [](const std::string& text) { return text.substr(text.find("natural")); };
    EXPECT_EQ(after_entries(status()),
              "natural = 267/267 (100%)\n"
              "average offset = 0, largest = 0\n"
              "average age = 12\n");
    for (std::int32_t n = 0; n < 133; ++n) transpositions_put(key_at(1000 + 20 * n, 1), 1, 0, 0, EXACT);  // one past home
    EXPECT_EQ(after_entries(status()).substr(0, 24), "natural = 267/400 (66%)\n");
}

TEST_F(TableTest, StoresRunTheMaintenancePassEverySizeOver24Stores) {
    // 65536 / 24 = 2730: the 2730th store ages everything before storing
    transpositions_put(key_at(1, 0), 1, 0, 0, EXACT);
    for (int i = 2; i < 2730; ++i) transpositions_put(key_at(1000 + i, 0), 1, 0, 0, EXACT);
    EXPECT_EQ(transpositions_get(key_at(1, 0)).age, 12);
    transpositions_put(key_at(9000, 0), 1, 0, 0, EXACT);
    EXPECT_EQ(transpositions_get(key_at(9000, 0)).age, 12);
    const TranspositionEntry old = transpositions_get(key_at(1, 0));
    EXPECT_EQ(old.age, 13);  // 11 after the pass, +2 on this hit
}

TEST_F(TableTest, SlotLinesAndTheBucketAroundTheStartOfTheTable) {
    transpositions_put(key_at(1, 0), 7, -35, 0x1F34, EXACT);  // e7e8q
    testing::internal::CaptureStdout();
    transpositions_print_line(0);
    transpositions_print_line(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[     | i:      0 | nat:      0 | age:       0 | d:  0 |  | hash:                    0] a1a1 eval 0\n"
              "[ A N | i:      1 | nat:      1 | age:      12 | d:  7 |  | hash:                    1] e7e8q eval -35\n");

    testing::internal::CaptureStdout();
    transpositions_print_bucket(key_at(1, 0), 0);
    std::string text = testing::internal::GetCapturedStdout();
    // slots 65533, 65534, 65535, 0 | * 1 * | 2, 3, 4, 5
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_NE(lines[0].find("i:  65533 | nat:      0"), std::string::npos);
    EXPECT_NE(lines[3].find("i:      0 |"), std::string::npos);
    EXPECT_EQ(lines[4], "*");
    EXPECT_NE(lines[5].find("[ A N | i:      1 |"), std::string::npos);
    EXPECT_EQ(lines[6], "*");
    EXPECT_NE(lines[10].find("i:      5 |"), std::string::npos);
}

TEST_F(TableTest, ResizeEmptiesAndSetsTheMaintenanceRate) {
    transpositions_put(key_at(3, 0), 1, 0, 0, EXACT);
    transpositions_set_hash_size(2);
    EXPECT_EQ(transpositions_size(), 2 * ONE_MIB);
    EXPECT_NE(transpositions_get(key_at(3, 0)).hash, key_at(3, 0));
    EXPECT_EQ(status().substr(0, 24), "entries = 0/131072 (0%)\n");
}

TEST_F(TableTest, MemoryThatCannotBeObtainedLeavesAWorkingTable) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    EXPECT_EXIT(resize_beyond_the_address_limit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(start_up_beyond_the_address_limit(), ::testing::ExitedWithCode(0), "");
}

TEST(TableIndex, HomeSlotIsTheKeyModuloTheEntryCount) {
    const std::uint32_t sizes[] = {1, 2, 3, 5, 7, 64, 127, 128, 1000, 4095, 4096, 4097, 32765, 32766};
    std::uint64_t keys[2000] = {0, 1, 65535, 65536, ~0ull, ~0ull - 65536, 1ull << 63, (1ull << 48) - 1, 1ull << 48};
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 9; i < std::size(keys); ++i) {  // xorshift: keys spread over all 64 bits
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        keys[i] = x;
    }
    for (std::uint32_t mib : sizes) {
        const TableIndex index = table_index_for(mib);
        const std::uint64_t entries = std::uint64_t{mib} << 16;
        for (std::uint64_t key : keys) ASSERT_EQ(table_home_slot(index, key), key % entries) << mib << " MiB, key " << key;
    }
}

TEST(TableMemory, BlocksAreZeroAndAlignedToHugePages) {
    const std::size_t bytes = 3 * TABLE_PAGE_BYTES + 4096;
    for (int round = 0; round < 2; ++round) {
        auto* block = static_cast<unsigned char*>(table_memory_allocate(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % TABLE_PAGE_BYTES, 0u);
        std::size_t nonzero = 0;
        for (std::size_t i = 0; i < bytes; i += 64) nonzero += block[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        std::memset(block, 0xA5, bytes);  // a reused block must come back zero too
        table_memory_zero(block, bytes, 4);
        for (std::size_t i = 0; i < bytes; ++i) nonzero += block[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        table_memory_release(block, bytes);
    }
}

TEST_F(TableTest, ALargeTableIsMappedAtOnceAndClearedEverywhere) {
    const std::uint64_t before = resident_bytes();
    transpositions_set_hash_size(96);                   // large enough for several threads
    EXPECT_GE(resident_bytes(), before + (95u << 20));  // no page faults left for the search
    const std::int32_t entries = transpositions_size();
    transpositions_clear();
    for (std::int32_t home = 0; home < entries; home += entries / 97) transpositions_put(key_at(home, 1), 3, 5, 0, EXACT);
    transpositions_put(key_at(entries - 1, 1), 3, 5, 0, EXACT);  // the very last slot
    EXPECT_EQ(status().substr(0, 23), "entries = 99/6291456 (0");
    transpositions_clear();
    EXPECT_EQ(status(),
              "entries = 0/6291456 (0%)\n"
              "natural = 0/0 (0%)\n"
              "average offset = 0, largest = 0\n"
              "average age = 0\n");
    EXPECT_NE(transpositions_get(key_at(entries - 1, 1)).hash, key_at(entries - 1, 1));
    transpositions_set_hash_size(1);
}

}  // namespace

namespace {

// Two threads store their own key with their own data into one slot while a
// third probes both keys: a hit must always carry the data stored with that
// very key, never one thread's key with the other's data.
TEST(SharedTable, TornStoresAreNeverTakenForHits) {
    oracle_build_tables();
    transpositions_init();
    transpositions_set_hash_size(1);
    // sixteen keys fill the window of slot 300, so both writers share its overflow slot
    for (std::uint64_t n = 0; n < 16; ++n) transpositions_put((20 + n) * ONE_MIB + 300, 1, 0, 0, EXACT);
    const std::uint64_t keys[2] = {5 * ONE_MIB + 300, 9 * ONE_MIB + 300};
    auto fields_of = [](std::uint64_t key) {
        return std::pair<Move, std::int16_t>(static_cast<Move>(key % 4000 + 1), static_cast<std::int16_t>(key % 3000));
    };
    transpositions_share_stores(true);
    std::atomic<bool> done{false};
    auto writer = [&](std::uint64_t key) {
        const auto [move, score] = fields_of(key);
        while (!done.load()) transpositions_put(key, 9, score, move, EXACT);
    };
    std::thread a(writer, keys[0]), b(writer, keys[1]);
    long hits = 0, wrong = 0;
    for (int i = 0; i < 400000; ++i) {
        const std::uint64_t key = keys[i & 1];
        const TranspositionEntry e = transpositions_get(key);
        if (e.hash != key) continue;
        ++hits;
        const auto [move, score] = fields_of(key);
        if (e.move != move || e.score != score || e.depth != 9 || e.bound != EXACT) ++wrong;
    }
    done.store(true);
    a.join();
    b.join();
    transpositions_share_stores(false);
    EXPECT_GT(hits, 0);
    EXPECT_EQ(wrong, 0);
}

// With several threads storing, no store moves entries: every
// size / 24 stores a generation passes and lowers every age by one.
TEST(SharedTable, SharedStoresAgeEntriesByGenerations) {
    oracle_build_tables();
    transpositions_init();
    transpositions_set_hash_size(1);
    const std::uint64_t key = 77 * ONE_MIB + 5000;  // away from the window of slot 0
    transpositions_put(key, 3, 10, 0, EXACT);
    transpositions_share_stores(true);
    // 40 stores of keys ending in ten zero bits stand for 40960 stores: 15 generations
    for (std::uint64_t n = 1; n <= 40; ++n) transpositions_put(n << 20, 1, 0, 0, EXACT);
    transpositions_share_stores(false);
    const TranspositionEntry e = transpositions_get(key);
    EXPECT_EQ(e.hash, key);
    EXPECT_EQ(e.age, 2);  // expired, and revived by this hit
    EXPECT_EQ(e.score, 10);
}

}  // namespace
