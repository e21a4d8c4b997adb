// SPDX-License-Identifier: GPL-3.0-or-later
// The iterative-deepening driver through its printed lines: roots without
// moves, depth 1, table answers at the root, the stop flag and the time
// budget between iterations, and the state it leaves behind.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "board/notation.h"
#include "board/tables.h"
#include "board/types.h"
#include "search/search.h"
#include "time/timeman.h"

namespace {

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr const char* FOOLS_MATE = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
constexpr const char* STALEMATE = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";

struct SearchRun {
    Move move;
    std::vector<std::string> lines;
};

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        oracle_build_tables();
        transpositions_init();
        transpositions_set_hash_size(1);
        async_is_stop_command_given.store(false);
        is_in_time_manage_mode.store(false);
    }
    static SearchRun search(const char* fen, int depth) {
        Board b = parsing_from_fen(fen);
        testing::internal::CaptureStdout();
        SearchRun run;
        run.move = search_iterative(b, static_cast<std::uint8_t>(depth), true);
        std::string text = testing::internal::GetCapturedStdout();
        for (std::size_t at = 0; at < text.size();) {
            std::size_t nl = text.find('\n', at);
            run.lines.push_back(text.substr(at, nl - at));
            at = nl + 1;
        }
        return run;
    }
    // nodes of an iteration line
    static long nodes(const std::string& line) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(line, m, std::regex(" nodes (\\d+) "))) << line;
        return std::stol(m[1]);
    }
};

TEST_F(DriverTest, CheckmatedAndStalematedRootsReportEveryDepthWithoutAMove) {
    SearchRun mated = search(FOOLS_MATE, 3);
    ASSERT_EQ(mated.lines.size(), 4u);
    for (int d = 1; d <= 3; ++d) {
        EXPECT_TRUE(std::regex_match(mated.lines[d - 1],
                                     std::regex("info depth " + std::to_string(d) + " score cp -10000 nodes 1 nps \\d+ pv none")))
            << mated.lines[d - 1];
    }
    EXPECT_EQ(mated.lines[3], "bestmove none");
    EXPECT_EQ(mated.move, NO_MOVE);

    SearchRun stalemate = search(STALEMATE, 2);
    ASSERT_EQ(stalemate.lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(stalemate.lines[1], std::regex("info depth 2 score cp 0 nodes 1 nps \\d+ pv none")));
    EXPECT_EQ(stalemate.lines[2], "bestmove none");
}

TEST_F(DriverTest, DepthOneIsTheQuiescenceScoreOfEveryRootMove) {
    SearchRun run = search(START, 1);
    ASSERT_EQ(run.lines.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.lines[0], m, std::regex("info depth 1 score cp -?\\d+ nodes 21 nps \\d+ pv (\\w{4})")))
        << run.lines[0];
    EXPECT_EQ(run.lines[1], "bestmove " + m[1].str());  // the table knows no reply yet
}

TEST_F(DriverTest, RepeatedSearchIsAnsweredFromTheTableAtTheRoot) {
    SearchRun first = search(START, 4);
    SearchRun second = search(START, 4);
    ASSERT_EQ(second.lines.size(), 5u);
    EXPECT_GT(nodes(first.lines[3]), 1);
    for (int d = 2; d <= 4; ++d) EXPECT_EQ(nodes(second.lines[d - 1]), 1) << second.lines[d - 1];
    EXPECT_EQ(second.lines[3].substr(second.lines[3].find(" pv ")), first.lines[3].substr(first.lines[3].find(" pv ")));
    EXPECT_EQ(second.move, first.move);
    EXPECT_EQ(second.lines[4], first.lines[4]);  // bestmove with the same ponder move
    EXPECT_NE(first.lines[4].find(" ponder "), std::string::npos);
}

TEST_F(DriverTest, RootAtTheFiftyMoveLimitIsAlwaysSearched) {
    // no pawn or capture may be taken back at the root: that would set the clock to 0
    const char* fen = "4k3/8/8/8/8/8/8/R3K3 w - - 100 60";
    search(fen, 3);
    SearchRun second = search(fen, 3);
    EXPECT_GT(nodes(second.lines[1]), 1);
    EXPECT_GT(nodes(second.lines[2]), 1);
}

TEST_F(DriverTest, RaisedStopFlagStillGivesTheFirstIterationsMove) {
    async_is_stop_command_given.store(true);
    SearchRun run = search(START, 10);
    ASSERT_EQ(run.lines.size(), 2u);  // depth 1, and iteration 2 is abandoned
    EXPECT_EQ(run.lines[0].rfind("info depth 1 ", 0), 0u);
    EXPECT_NE(run.move, NO_MOVE);
    EXPECT_FALSE(async_is_stop_command_given.load());
    EXPECT_FALSE(async_is_currently_searching.load());
}

TEST_F(DriverTest, SpentBudgetStartsNoNewIterationAndIsClearedAfterwards) {
    is_in_time_manage_mode.store(true);
    allotted_time.store(1000);
    start.store(time_now_ms() - 800);  // more than 750 of 1000 ms are gone
    SearchRun run = search(START, 10);
    ASSERT_EQ(run.lines.size(), 3u);  // iteration 2 always follows iteration 1
    EXPECT_EQ(run.lines[1].rfind("info depth 2 ", 0), 0u);
    EXPECT_FALSE(is_in_time_manage_mode.load());
    EXPECT_EQ(allotted_time.load(), -1);
    EXPECT_EQ(start.load(), -1);
}

// No new iteration once three quarters of the budget are gone: with 100 s
// allotted, a search 74 s in still deepens to its depth limit, one 76 s in
// ends after iteration 2 (the wide budget keeps the test off the clock's noise).
TEST_F(DriverTest, IterationsGoOnUntilThreeQuartersOfTheBudgetAreSpent) {
    const struct {
        int spent;
        std::size_t lines;
    } cases[] = {{74000, 5}, {76000, 3}};  // depths 1 to 4 and bestmove; depths 1, 2 and bestmove
    for (const auto& c : cases) {
        is_in_time_manage_mode.store(true);
        allotted_time.store(100000);
        start.store(time_now_ms() - c.spent);
        SearchRun run = search(START, 4);
        EXPECT_EQ(run.lines.size(), c.lines) << c.spent << " ms spent";
        EXPECT_FALSE(is_in_time_manage_mode.load());
    }
}

TEST_F(DriverTest, PrincipalVariationAndPonderMoveComeFromTheTable) {
    SearchRun run = search(START, 6);
    const std::string& last = run.lines[5];
    std::string pv = last.substr(last.find(" pv ") + 4);
    std::vector<std::string> moves;
    for (std::size_t at = 0; at <= pv.size();) {
        std::size_t sp = pv.find(' ', at);
        if (sp == std::string::npos) sp = pv.size();
        moves.push_back(pv.substr(at, sp - at));
        at = sp + 1;
    }
    ASSERT_GE(moves.size(), 2u);
    EXPECT_LE(moves.size(), 6u);
    EXPECT_EQ(run.lines[6], "bestmove " + moves[0] + " ponder " + moves[1]);
}

}  // namespace
