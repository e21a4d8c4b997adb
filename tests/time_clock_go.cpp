// SPDX-License-Identifier: GPL-3.0-or-later
// Clock "go" through time management, pondering and "ponderhit", with real
// search threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/notation.h"
#include "board/random.h"
#include "board/tables.h"
#include "board/types.h"
#include "search/search.h"
#include "time/timeman.h"

namespace {

using namespace std::chrono_literals;

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const ONLY_KXG2 = "k7/8/8/8/8/8/6q1/7K w - - 0 1";     // Kxg2 is the one legal move
const char* const BLACK_MATED = "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1";  // no legal move

class ClockGo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (hashes == nullptr) {
            oracle_build_tables();
            transpositions_init();
        }
    }
    void TearDown() override {
        search_stop_and_wait();
        is_ponder_enabled.exchange(false);
        time_management_new_go();
    }

    SearchHandle go(const char* fen, const std::string& arguments) {
        board_ = parsing_from_fen(fen);
        words_.clear();
        std::istringstream in(arguments);
        for (std::string word; in >> word;) words_.push_back(word);
        tokens_.clear();
        for (std::string& word : words_) tokens_.push_back(word.data());
        return time_management_parse_uci(board_, tokens_.data(), static_cast<int>(tokens_.size()));
    }

    Board board_;
    std::vector<std::string> words_;
    std::vector<char*> tokens_;
};

bool ready(const SearchHandle& handle, std::chrono::milliseconds within = 0ms) {
    return handle.wait_for(within) == std::future_status::ready;
}

std::string text_of(Move move) {
    char text[8];
    parsing_move_to_text(move, text);
    return text;
}

TEST_F(ClockGo, SingleLegalMoveAnswersAtOnce) {
    ::testing::internal::CaptureStdout();
    SearchHandle handle = go(ONLY_KXG2, "wtime 60000 btime 60000");
    std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ready(handle));
    EXPECT_EQ(text_of(handle.get()), "h1g2");
    EXPECT_EQ(output, "bestmove h1g2\n");
    EXPECT_FALSE(async_is_currently_searching.load());
    EXPECT_FALSE(is_in_time_manage_mode.load());
}

TEST_F(ClockGo, NearlyEmptyClockSearchesToDepthThree) {
    ::testing::internal::CaptureStdout();
    SearchHandle handle = go(START_FEN, "wtime 30 btime 30 winc 10 binc 10");
    EXPECT_EQ(allotted_time.load(), -1);
    EXPECT_FALSE(is_in_time_manage_mode.load());
    ASSERT_TRUE(ready(handle, 10s));
    search_stop_and_wait();
    std::string output = ::testing::internal::GetCapturedStdout();
    // the guard timer (a quarter of what is left) may end it early on a busy machine, never later
    EXPECT_NE(output.find("info depth 1 "), std::string::npos) << output;
    EXPECT_EQ(output.find("info depth 4 "), std::string::npos) << output;
    EXPECT_NE(handle.get(), NO_MOVE);
}

TEST_F(ClockGo, BudgetUsesOneDrawOfRand) {
    for (unsigned seed : {3u, 11u}) {
        random_seed(seed);
        int r = random_next() % 40;
        random_seed(seed);
        SearchHandle handle = go(START_FEN, "wtime 60000 btime 60000");
        EXPECT_EQ(allotted_time.load(), 1190 + 11 * (20 - r));
        EXPECT_TRUE(is_in_time_manage_mode.load());
        search_stop_and_wait();
        EXPECT_FALSE(is_in_time_manage_mode.load());
        EXPECT_EQ(allotted_time.load(), -1);
        EXPECT_EQ(start.load(), -1);
    }
}

// The clock and increment of the side to move decide, also when they differ
// between the sides. Black to move: its 6000 ms increment on 10000 ms gives
// half the increment. White to move: its 100 ms increment divides its clock
// by 45, 10000 / 45 + 100 = 322, jittered around 312.
TEST_F(ClockGo, BudgetTakesTheIncrementOfTheSideToMove) {
    const char* clocks = "wtime 10000 btime 10000 winc 100 binc 6000";
    ::testing::internal::CaptureStdout();
    go("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", clocks);
    EXPECT_EQ(allotted_time.load(), 3000);
    search_stop_and_wait();
    random_seed(5);
    const int r = random_next() % 40;
    random_seed(5);
    go(START_FEN, clocks);
    EXPECT_EQ(allotted_time.load(), 312 + 3 * (20 - r));
    search_stop_and_wait();
    ::testing::internal::GetCapturedStdout();
}

TEST_F(ClockGo, TimerEndsTheSearch) {
    ::testing::internal::CaptureStdout();
    SearchHandle handle = go(START_FEN, "wtime 1000 btime 1000");  // a budget of about 10 ms
    bool ended = ready(handle, 2s);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ended);
}

TEST_F(ClockGo, ClockGoWhileTheModeIsOnEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // timer threads of earlier tests may still sleep
    EXPECT_EXIT(
        {
            is_in_time_manage_mode.exchange(true);
            go(START_FEN, "wtime 60000 btime 60000");
        },
        ::testing::ExitedWithCode(1), "");
}

// A timer that outlives its search must not cut the next search short.
TEST_F(ClockGo, StaleTimerLeavesTheNextSearchAlone) {
    ::testing::internal::CaptureStdout();
    go(START_FEN, "wtime 50000 btime 50000");  // budget at most 1170 ms
    std::this_thread::sleep_for(50ms);
    search_stop_and_wait();
    SearchHandle second = go(START_FEN, "wtime 500000 btime 500000");  // at least 8000 ms
    bool ended_early = ready(second, 1500ms);
    search_stop_and_wait();
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ended_early);
}

// A GUI may send "go ponder" without switching the option on; it still waits
// for the answer that "ponderhit" brings.
TEST_F(ClockGo, PonderRequestWithPonderingOffStillPondersUntilPonderhit) {
    ::testing::internal::CaptureStdout();
    SearchHandle handle = go(START_FEN, "ponder wtime 1000 btime 1000");
    EXPECT_FALSE(ready(handle, 300ms));
    EXPECT_TRUE(async_is_currently_searching.load());
    time_management_ponderhit(board_);
    EXPECT_TRUE(ready(handle, 2s));
    std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(handle.get(), NO_MOVE);
    EXPECT_NE(output.find("bestmove "), std::string::npos) << output;
}

TEST_F(ClockGo, PonderSearchRunsWithoutTimerUntilPonderhit) {
    is_ponder_enabled.exchange(true);
    ::testing::internal::CaptureStdout();
    std::int32_t before = time_now_ms();
    SearchHandle handle = go(START_FEN, "ponder wtime 1000 btime 1000");  // budget about 30 ms
    EXPECT_FALSE(is_in_time_manage_mode.load());
    EXPECT_GE(start.load() - before, 0);
    EXPECT_FALSE(ready(handle, 300ms));
    time_management_ponderhit(board_);
    EXPECT_TRUE(ready(handle, 2s));
    ::testing::internal::GetCapturedStdout();
}

TEST_F(ClockGo, PonderAsLastWordIsNotAPonderRequest) {
    ::testing::internal::CaptureStdout();
    go(START_FEN, "wtime 60000 btime 60000 ponder");
    EXPECT_TRUE(is_in_time_manage_mode.load());
    search_stop_and_wait();
    ::testing::internal::GetCapturedStdout();
}

TEST_F(ClockGo, PonderhitCreditsThePonderingTime) {
    struct Case {
        std::int32_t allotted, pondered, expected;
    };
    // Longer than the budget: half of it; more than half: less half the time
    // pondered; less than half: unchanged.
    const Case cases[] = {{1000, 2000, 500}, {1000, 800, 600}, {1000, 300, 1000}};
    is_ponder_enabled.exchange(true);
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        go(START_FEN, "ponder wtime 600000 btime 600000");
        allotted_time.exchange(c.allotted);
        start.exchange(time_now_ms() - c.pondered);
        time_management_ponderhit(board_);
        std::int32_t credited = allotted_time.load();
        EXPECT_TRUE(is_in_time_manage_mode.load());
        search_stop_and_wait();
        ::testing::internal::GetCapturedStdout();
        EXPECT_NEAR(credited, c.expected, 1) << c.pondered;
    }
}

TEST_F(ClockGo, PonderhitWithOneLegalMoveAnswersAtOnce) {
    is_ponder_enabled.exchange(true);
    ::testing::internal::CaptureStdout();
    SearchHandle handle = go(ONLY_KXG2, "ponder wtime 60000 btime 60000");
    EXPECT_FALSE(ready(handle, 100ms));
    time_management_ponderhit(board_);
    ASSERT_TRUE(ready(handle, 2s));
    std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(text_of(handle.get()), "h1g2");
    EXPECT_NE(output.find("bestmove h1g2"), std::string::npos);
    EXPECT_FALSE(is_in_time_manage_mode.load());
}

// A ponder search that is over by itself keeps its answer back until
// "ponderhit" (or "stop"), then gives it at once.
TEST_F(ClockGo, FinishedPonderSearchWaitsForPonderhit) {
    is_ponder_enabled.exchange(true);
    ::testing::internal::CaptureStdout();
    SearchHandle handle = go(BLACK_MATED, "ponder wtime 600000 btime 600000");
    EXPECT_FALSE(ready(handle, 300ms));
    std::string held = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(held.find("bestmove"), std::string::npos) << held;
    ::testing::internal::CaptureStdout();
    time_management_ponderhit(board_);
    EXPECT_TRUE(ready(handle, 500ms));
    std::string answered = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(answered.find("bestmove"), std::string::npos);
    EXPECT_FALSE(is_in_time_manage_mode.load());
}

// "ponderhit" turns only a running, unstopped ponder search: after "stop", or
// with no ponder search, it leaves the mode off, so the next clock "go" works.
TEST_F(ClockGo, StrayPonderhitChangesNothing) {
    is_ponder_enabled.exchange(true);
    time_management_ponderhit(board_);
    EXPECT_FALSE(is_in_time_manage_mode.load());

    ::testing::internal::CaptureStdout();
    go(START_FEN, "ponder wtime 60000 btime 60000");
    search_stop_and_wait();
    time_management_ponderhit(board_);
    EXPECT_FALSE(is_in_time_manage_mode.load());

    go(START_FEN, "wtime 60000 btime 60000");
    time_management_ponderhit(board_);  // a timed search is not re-timed
    EXPECT_TRUE(is_in_time_manage_mode.load());
    search_stop_and_wait();
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(is_in_time_manage_mode.load());
}

}  // namespace
