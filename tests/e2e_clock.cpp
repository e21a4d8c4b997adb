// SPDX-License-Identifier: GPL-3.0-or-later
// Clock "go", pondering and "ponderhit" through the built binary.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_process.h"
#include "support/engine_texts.h"

using engine_test::after_banner;
using engine_test::EngineProcess;
using engine_test::run_engine;

namespace {

using Clock = std::chrono::steady_clock;

int count_prefixed(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
}

long long ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// No stray "bestmove" may arrive before "readyok".
void expect_quiet(EngineProcess& engine) {
    engine.send_line("isready");
    EXPECT_EQ(count_prefixed(engine.read_until("readyok"), "bestmove"), 0);
}

TEST(ClockCommands, SingleLegalMoveIsAnsweredAtOnceWithoutSearch) {
    auto run = run_engine("position fen k7/8/8/8/8/8/6q1/7K w - - 0 1\ngo wtime 60000 btime 60000 winc 1000\n");
    EXPECT_EQ(after_banner(run.output), "bestmove h1g2\n");
    EXPECT_EQ(run.status, 0);
}

TEST(ClockCommands, MovesWithinTheBudget) {
    EngineProcess engine;
    engine.send_line("position startpos moves e2e4");
    auto began = Clock::now();
    engine.send_line("go wtime 60000 btime 2000 winc 0 binc 0");  // Black: about 40 ms
    auto lines = engine.read_until("bestmove", 5000);
    EXPECT_LT(ms_since(began), 1000);
    EXPECT_EQ(count_prefixed(lines, "bestmove"), 1);
    expect_quiet(engine);
}

// Consecutive clock "go" commands of a game, each after the previous answer:
// an earlier move's timer never finds the time-managed mode of a later one.
TEST(ClockCommands, ManyShortMovesInARow) {
    EngineProcess engine;
    for (int i = 0; i < 20; ++i) {
        engine.send_line("position startpos");
        engine.send_line("go wtime 700 btime 700 winc 10 binc 10");
        engine.read_until("bestmove", 5000);
    }
    expect_quiet(engine);
    engine.send_line("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

// Timers are tied to their search: neither a "movetime" timer nor a clock
// timer of a search that was stopped early cuts the next clock search short.
TEST(ClockCommands, StaleTimersLeaveTheNextSearchAlone) {
    EngineProcess engine;
    for (const char* first : {"go movetime 800", "go wtime 40000 btime 40000"}) {
        engine.send_line("position startpos");
        engine.send_line(first);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        engine.send_line("stop");
        engine.read_until("bestmove", 5000);
        engine.send_line("go wtime 600000 btime 600000");  // a budget of at least 10 s
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        expect_quiet(engine);
        engine.send_line("stop");
        engine.read_until("bestmove", 5000);
    }
}

class Pondering : public ::testing::Test {
protected:
    void SetUp() override {
        engine.send_line("setoption name Ponder value true");
        engine.send_line("position startpos moves e2e4 e7e5");
    }
    EngineProcess engine;
};

TEST_F(Pondering, PonderSearchWaitsForPonderhitThenKeepsTheBudget) {
    engine.send_line("go ponder wtime 6000 btime 6000");  // budget about 150 ms
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    expect_quiet(engine);  // still pondering, long past the budget
    auto hit = Clock::now();
    engine.send_line("ponderhit");
    auto lines = engine.read_until("bestmove", 5000);
    // Pondered longer than the budget: half of it is left.
    EXPECT_LT(ms_since(hit), 500);
    EXPECT_EQ(count_prefixed(lines, "bestmove"), 1);
    expect_quiet(engine);
}

TEST_F(Pondering, StopAnswersExactlyOnce) {
    engine.send_line("go ponder wtime 60000 btime 60000");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    engine.send_line("stop");
    auto lines = engine.read_until("bestmove", 5000);
    EXPECT_EQ(count_prefixed(lines, "bestmove"), 1);
    expect_quiet(engine);
    engine.send_line("ponderhit");  // too late: changes nothing
    expect_quiet(engine);
    engine.send_line("go wtime 1000 btime 1000");
    engine.read_until("bestmove", 5000);
    expect_quiet(engine);
}

// A ponder search that is over by itself (here: no legal move) keeps its
// answer until "ponderhit" or "stop", then answers at once (the budget would
// be about 12 s).
TEST_F(Pondering, FinishedPonderSearchHoldsItsAnswer) {
    for (const char* release : {"ponderhit", "stop"}) {
        engine.send_line("position fen k7/1Q6/1K6/8/8/8/8/8 b - - 0 1");
        engine.send_line("go ponder wtime 600000 btime 600000");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        engine.send_line("isready");
        auto before = engine.read_until("readyok");
        EXPECT_EQ(count_prefixed(before, "bestmove"), 0) << release;
        auto sent = Clock::now();
        engine.send_line(release);
        auto lines = engine.read_until("bestmove", 5000);
        EXPECT_LT(ms_since(sent), 1000) << release;
        expect_quiet(engine);
    }
}

TEST_F(Pondering, PonderhitWithOneLegalMoveAnswersAtOnce) {
    engine.send_line("position fen k7/8/8/8/8/8/6q1/7K w - - 0 1");
    engine.send_line("go ponder wtime 600000 btime 600000");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto sent = Clock::now();
    engine.send_line("ponderhit");
    auto lines = engine.read_until("bestmove", 5000);
    EXPECT_LT(ms_since(sent), 1000);
    EXPECT_EQ(lines.back().rfind("bestmove h1g2", 0), 0u) << lines.back();
}

// A "go" during a search that only "stop" would end: the running search
// answers, then the new one runs; nothing waits forever.
TEST_F(Pondering, GoDuringPonderingOrInfiniteNeverHangs) {
    for (const char* first : {"go ponder wtime 60000 btime 60000", "go infinite"}) {
        engine.send_line(first);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        engine.send_line("go wtime 1000 btime 1000");
        auto lines = engine.read_until("bestmove", 5000);
        lines = engine.read_until("bestmove", 5000);
        expect_quiet(engine);
    }
}

}  // namespace
