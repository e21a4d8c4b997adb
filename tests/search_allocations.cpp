// SPDX-License-Identifier: GPL-3.0-or-later
// A search allocates nothing: every operator new of this test program is
// counted, and searches of a few positions (reporting their lines, through
// checks, captures, promotions and mates) must not add to the count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "board/notation.h"
#include "board/tables.h"
#include "eval/nnue/nnue_active.h"
#include "search/search.h"
#include "search/selective/selective.h"
#include "time/timeman.h"

namespace {

std::atomic<std::size_t> allocations{0};

void* counted(std::size_t bytes) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t bytes) { return counted(bytes); }
void* operator new[](std::size_t bytes) { return counted(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(bytes == 0 ? 1 : bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(bytes == 0 ? 1 : bytes);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(SearchAllocations, NoneDuringASearch) {
    oracle_build_tables();
    transpositions_init();
    transpositions_set_hash_size(1);  // small, so the table's ageing pass runs inside the searches too
    async_is_stop_command_given.store(false);
    is_in_time_manage_mode.store(false);
    const struct {
        const char* fen;
        int depth;
    } rows[] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 7},
        {"3rQB1k/p5b1/2b4p/8/8/1P6/P4KpP/2R2B1R b - - 0 30", 8},  // promotions
        {"4r3/2R2P1p/1p4pk/p7/5P2/8/1Q3KPP/3q4 b - - 1 35", 8},   // checks and a mate
        {"8/8/2p/k1p1K/p1P/P/8/8 w - -", 18},                     // pawn endgame, deep
    };
    for (const auto& row : rows) {
        const Board board = parsing_from_fen(row.fen);
        testing::internal::CaptureStdout();
        const std::size_t before = allocations.load();
        const Move found = search_iterative(board, static_cast<std::uint8_t>(row.depth), true);
        const std::size_t during = allocations.load() - before;
        const std::string lines = testing::internal::GetCapturedStdout();
        ASSERT_GT(allocations.load(), before + during) << "the counter must see the capture's own allocations";
        EXPECT_NE(found, NO_MOVE) << row.fen;
        EXPECT_NE(lines.find("bestmove"), std::string::npos);
        EXPECT_EQ(during, 0u) << row.fen;
    }
}

// The selective search too, once its thread's record exists (the first
// search makes it, and it is kept for the next).
TEST(SearchAllocations, NoneDuringASelectiveSearch) {
    oracle_build_tables();
    nnue_init();  // it evaluates with the embedded network, as the program does
    transpositions_init();
    transpositions_set_hash_size(1);
    async_is_stop_command_given.store(false);
    is_in_time_manage_mode.store(false);
    SearchLimits warm_up;
    warm_up.max_depth = 2;
    testing::internal::CaptureStdout();
    selective_search_with_limits(parsing_from_fen("8/8/8/8/8/4k3/8/R3K3 w - - 0 1"), warm_up, true, nullptr, 1, true);
    testing::internal::GetCapturedStdout();
    const struct {
        const char* fen;
        int depth;
    } rows[] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 10},
        {"3rQB1k/p5b1/2b4p/8/8/1P6/P4KpP/2R2B1R b - - 0 30", 10},  // promotions
        {"4r3/2R2P1p/1p4pk/p7/5P2/8/1Q3KPP/3q4 b - - 1 35", 10},   // checks and a mate
        {"8/8/2p/k1p1K/p1P/P/8/8 w - -", 24},                      // pawn endgame, deep
    };
    for (const auto& row : rows) {
        const Board board = parsing_from_fen(row.fen);
        SearchLimits limits;
        limits.max_depth = static_cast<std::uint8_t>(row.depth);
        testing::internal::CaptureStdout();
        const std::size_t before = allocations.load();
        const SearchResult result = selective_search_with_limits(board, limits, true, nullptr, 1, true);
        const std::size_t during = allocations.load() - before;
        const std::string lines = testing::internal::GetCapturedStdout();
        EXPECT_NE(result.move, NO_MOVE) << row.fen;
        EXPECT_NE(lines.find("bestmove"), std::string::npos);
        EXPECT_EQ(during, 0u) << row.fen;
    }
}

}  // namespace
