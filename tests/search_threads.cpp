// SPDX-License-Identifier: GPL-3.0-or-later
// Search threads and stopwatches: refusal while busy, stopwatches bound to
// their own search, held answers, stop-and-wait, whole output lines, and
// what happens when no thread can be created.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "board/notation.h"
#include "board/tables.h"
#include "board/types.h"
#include "search/search.h"

namespace {

// While set, thread creation through the replacement below fails, whoever asks for it. Tests keep
// it set only around the call under test, and TearDown clears it.
std::atomic<bool> refuse_threads{false};
// With 2, the first two creations read 2 and 1 and go through, and the next reads 0 and is
// refused.
std::atomic<int> threads_allowed{-1};  // when not negative: how many more may start

}  // namespace

// Stands in for the system's thread creation so a test can make it fail.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT looks past this definition to the next one in the search order; a plain lookup by
    // name could find this function again and recurse without end. The static keeps the result, so
    // the lookup happens once.
    static Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    // pthread_create reports failure by its return value, not through errno. std::thread turns
    // this code into a std::system_error.
    if (refuse_threads.load()) return EAGAIN;
    // The sign is tested first so that the resting value -1 is not counted down. fetch_sub returns
    // the value before the subtraction, so 1 still lets a thread start and 0 does not.
    if (threads_allowed.load() >= 0 && threads_allowed.fetch_sub(1) <= 0) return EAGAIN;
    return real(thread, attr, body, arg);
}

namespace {

using namespace std::chrono_literals;

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr const char* FOOLS_MATE = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";

// A wait of zero only polls: it neither blocks nor takes the result, so get() can still follow.
bool ready(const SearchHandle& handle) { return handle.wait_for(0s) == std::future_status::ready; }

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        oracle_build_tables();
        transpositions_init();
        transpositions_set_hash_size(1);
        start_board = parsing_from_fen(START);
    }
    // Runs even when a failed ASSERT has left the test body early, so neither a running search nor
    // a changed switch or thread count reaches the next test. The search is ended before the
    // settings are put back.
    void TearDown() override {
        search_stop_and_wait();
        refuse_threads.store(false);
        threads_allowed.store(-1);
        search_set_thread_count(1);
    }
    Board start_board;
};

TEST_F(ThreadTest, SecondSearchIsRefusedWhileOneRuns) {
    SearchHandle running = search_async_depth(start_board, 128, false);
    SearchHandle refused = search_async_depth(start_board, 128, false);
    // An assertion that ends the test, because get() on a handle that is not ready would block
    // behind the depth 128 search.
    ASSERT_TRUE(ready(refused));
    EXPECT_EQ(refused.get(), NO_MOVE);
    EXPECT_FALSE(ready(running));
    search_stop_and_wait();
    EXPECT_NE(running.get(), NO_MOVE);
    EXPECT_FALSE(async_is_currently_searching.load());
    EXPECT_FALSE(async_is_stop_command_given.load());
}

TEST_F(ThreadTest, StaleStopwatchNeverStopsALaterSearch) {
    SearchHandle first = search_async_time(start_board, 150, false);
    search_stop_and_wait();  // ended long before its stopwatch fires
    SearchHandle second = search_async_depth(start_board, 128, false);
    // The first search's 150 ms run out well within these 400 ms, while the second search is
    // running.
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(ready(second));
    EXPECT_TRUE(async_is_currently_searching.load());
    EXPECT_FALSE(async_is_stop_command_given.load());
    search_stop_and_wait();
    EXPECT_TRUE(ready(second));
}

TEST_F(ThreadTest, TimedSearchEndsAtItsTime) {
    auto began = std::chrono::steady_clock::now();
    SearchHandle timed = search_async_time(start_board, 200, false);
    ASSERT_EQ(timed.wait_for(10s), std::future_status::ready);
    // The clock was read before the search began, so starting it counts towards the elapsed time;
    // 10 ms below the 200 asked for are tolerated.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 190ms);
    EXPECT_NE(timed.get(), NO_MOVE);
}

TEST_F(ThreadTest, StopReachesTheCaptureTreesOfTheFirstIteration) {
    // Eighteen queens: scoring the root moves by their captures alone takes
    // some 8 million nodes without the stop.
    Board queens = parsing_from_fen("qqqqqqqq/q7/8/3k4/8/3K4/7Q/QQQQQQQQ w - - 0 1");
    // without the stop it takes many seconds; the limit leaves room for the sanitizers on a busy machine
    SearchHandle timed = search_async_time(queens, 20, false);
    ASSERT_EQ(timed.wait_for(5000ms), std::future_status::ready);
    // Being stopped during the first iteration must still leave a legal move to answer with.
    EXPECT_TRUE(parsing_is_valid_move(queens, timed.get()));
}

TEST_F(ThreadTest, HeldSearchAnswersOnlyAfterStopOrRelease) {
    Board mated = parsing_from_fen(FOOLS_MATE);
    SearchHandle held = search_async_depth(mated, 128, false, true);  // done at once, then held
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(ready(held));
    search_async_stop();
    ASSERT_EQ(held.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(held.get(), NO_MOVE);

    // The same hold again, this time ended by the release alone, with no stop given.
    SearchHandle released = search_async_depth(mated, 128, false, true);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ready(released));
    search_release_hold();
    EXPECT_EQ(released.wait_for(5s), std::future_status::ready);
}

TEST_F(ThreadTest, StopWithoutASearchLeavesNothingBehind) {
    search_stop_running();
    EXPECT_FALSE(async_is_stop_command_given.load());
    search_stop_and_wait();  // nothing to wait for
    // A stop flag left over from the calls above would show here, in a search that has to run and
    // return a move.
    SearchHandle depth3 = search_async_depth(start_board, 3, false);
    EXPECT_NE(depth3.get(), NO_MOVE);
}

TEST_F(ThreadTest, PositionChangeAfterTheStartNeverReachesTheSearch) {
    Board board = parsing_from_fen(FOOLS_MATE);
    // The two boards give different answers: the mated one has no move, while the start position
    // would return one.
    SearchHandle handle = search_async_depth(board, 2, false);
    board = start_board;               // at once, before the search thread may have run
    EXPECT_EQ(handle.get(), NO_MOVE);  // the mated position was searched
}

TEST_F(ThreadTest, LinesOfTwoThreadsNeverInterleave) {
    testing::internal::CaptureStdout();
    auto writer = [](char letter) {
        // Long words make a mixed line likely to show if the two threads could write at the same
        // time.
        std::string word(200, letter);
        for (int i = 0; i < 300; ++i) search_print_lines("%s %d\n", word.c_str(), i);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    std::string text = testing::internal::GetCapturedStdout();
    int lines = 0;
    for (std::size_t at = 0; at < text.size(); ++lines) {
        std::size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl - at);
        // In a whole line the first character that differs from the letter is the space after the
        // word, at index 200. A letter from the other thread inside the word would be found
        // earlier.
        ASSERT_TRUE(line.find_first_not_of(line[0]) == 200) << line;
        at = nl + 1;
    }
    // Two writers with 300 lines each.
    EXPECT_EQ(lines, 600);
}

TEST_F(ThreadTest, WithoutThreadsEveryRequestStillGetsAMove) {
    testing::internal::CaptureStdout();
    refuse_threads.store(true);
    SearchHandle handle = search_async_time(start_board, 1000, true);
    refuse_threads.store(false);
    std::string text = testing::internal::GetCapturedStdout();
    // With no thread to finish it later, the answer must already be there when the call returns.
    ASSERT_TRUE(ready(handle));
    EXPECT_NE(handle.get(), NO_MOVE);
    // rfind with position 0 can match only at the start, so this checks that the message is the
    // first output.
    EXPECT_EQ(text.rfind("info string cannot start a search thread, answering from a depth 1 search\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nbestmove "), std::string::npos);
    EXPECT_FALSE(async_is_currently_searching.load());

    // a search whose stopwatch cannot start is stopped at once instead of running on
    SearchHandle running = search_async_depth(start_board, 128, false);
    testing::internal::CaptureStdout();
    refuse_threads.store(true);
    // The stopwatch is set for 60 s but the wait below allows 10, so only an immediate stop can
    // pass.
    EXPECT_FALSE(search_arm_stopwatch(60000, search_async_stop));
    refuse_threads.store(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "info string cannot start a timer thread, stopping the search now\n");
    EXPECT_EQ(running.wait_for(10s), std::future_status::ready);
}

int count_of(const std::string& text, const std::string& word) {
    int n = 0;
    // Each search resumes one character after the last match, so overlapping matches count too.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

TEST_F(ThreadTest, ManyThreadsStopTogetherAndAnswerOncePerSearch) {
    search_set_thread_count(8);
    EXPECT_EQ(search_thread_count(), 8);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 12; ++i) {
        // Every third search is held. Together with the four delays of 0, 5, 10 and 15 ms, twelve
        // rounds pair each delay once with each remainder of i by 3, so every delay meets one held
        // search and two free ones.
        SearchHandle handle = search_async_depth(start_board, 128, true, i % 3 == 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (i % 4)));
        search_stop_and_wait();
        ASSERT_TRUE(ready(handle));
        EXPECT_TRUE(parsing_is_valid_move(start_board, handle.get()));
    }
    SearchHandle to_depth = search_async_depth(start_board, 6, true);
    EXPECT_TRUE(parsing_is_valid_move(start_board, to_depth.get()));
    const std::string text = testing::internal::GetCapturedStdout();
    // Twelve stopped searches and the one to depth 6, with one answer each.
    EXPECT_EQ(count_of(text, "bestmove "), 13);
    EXPECT_NE(text.find("info depth 6 "), std::string::npos);
    EXPECT_FALSE(async_is_currently_searching.load());
}

TEST_F(ThreadTest, HelpersThatCannotStartAreReportedAndTheOthersSearch) {
    testing::internal::CaptureStdout();
    threads_allowed.store(2);
    // Called on the test's own thread, so no creation is spent on a search thread. Four threads
    // mean three helpers: two start, the third is refused, and the caller makes three searching.
    const Move move = search_iterative_held(start_board, 5, true, nullptr, 4);
    threads_allowed.store(-1);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(parsing_is_valid_move(start_board, move));
    EXPECT_EQ(text.rfind("info string cannot start 1 of 3 helper threads, searching with 3 threads\n", 0), 0u) << text;
    EXPECT_EQ(count_of(text, "bestmove "), 1);
}

TEST_F(ThreadTest, SilentSearchesUseOneThread) {
    // Four threads are configured, yet the silent search must not ask for helpers; TearDown sets
    // the count back to 1.
    search_set_thread_count(4);
    threads_allowed.store(1);  // the search thread itself; a helper could not start
    testing::internal::CaptureStdout();
    SearchHandle silent = search_async_depth(start_board, 5, false);
    EXPECT_TRUE(parsing_is_valid_move(start_board, silent.get()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
