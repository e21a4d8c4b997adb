// SPDX-License-Identifier: GPL-3.0-or-later
// Analysis as GUIs ask for it, through the engine's pipes: MultiPV lines,
// "go nodes", "go mate", "searchmoves", "Clear Hash", and limits combined.
// The mates were confirmed with stockfish.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/engine_process.h"

namespace {

using engine_test::EngineProcess;
using Clock = std::chrono::steady_clock;

// Sends text commands to a running engine process and checks the lines that come back. A test
// sends its options and position first; run_search then sends a "go", blocks until "bestmove" and
// passes the text through search_lines, which keeps the iteration lines and the answer. So
// lines.back() is the answer and the line before it the last iteration printed, which field and
// first_pv_move take apart. Options stay set inside one process, so tests that need a fresh engine
// start another EngineProcess.
constexpr const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
constexpr const char* MATE_IN_THREE = "r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1";  // only f6a6

// Iteration lines and the bestmove line, with the speed and time taken out.
std::vector<std::string> search_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        // rfind(text, 0) == 0 tests for a prefix. Reports with "currmove" can share the "info
        // depth" prefix, so they are dropped here; otherwise they would upset the line counts the
        // tests rely on.
        if ((line.rfind("info depth ", 0) == 0 && line.find(" currmove ") == std::string::npos) || line.rfind("bestmove", 0) == 0)
            kept.push_back(std::regex_replace(line, std::regex(" (nps|time) \\d+"), " $1 _"));
    }
    return kept;
}

// When this returns, the answer has been read, so the next search cannot mistake it for its own.
// Position and options must be sent before the call.
std::vector<std::string> run_search(EngineProcess& engine, const std::string& go, int timeout_ms = 60000) {
    engine.send_line(go);
    return search_lines(engine.read_until("bestmove", timeout_ms));
}

std::string field(const std::string& line, const std::string& name) {
    std::smatch m;
    // The space before the name keeps "depth" from matching inside "seldepth". A missing field
    // gives "", on which std::stoi throws, so the test fails instead of comparing a made-up
    // number.
    if (!std::regex_search(line, m, std::regex(" " + name + " (\\S+)"))) return "";
    return m[1];
}

std::string first_pv_move(const std::string& line) {
    // The leading space matters: "multipv 3" contains "pv " but not " pv ".
    const std::size_t at = line.find(" pv ");
    // When the move ends the line, the inner find gives npos; the count is then huge and substr
    // stops at the end of the line.
    return at == std::string::npos ? "" : line.substr(at + 4, line.find(' ', at + 4) - at - 4);
}

TEST(AnalysisE2E, MultiPvOneKeepsTodaysLinesExactly) {
    for (const char* mode : {"isready", "uci"}) {  // console and UCI mode
        EngineProcess plain, one;
        plain.send_line(mode);
        one.send_line(mode);
        one.send_line("setoption name MultiPV value 1");
        for (EngineProcess* e : {&plain, &one}) e->send_line(std::string("position fen ") + KIWIPETE);
        // Depths, scores, node counts and moves are compared as text. Speed and time are masked
        // because they differ from run to run.
        EXPECT_EQ(run_search(plain, "go depth 7"), run_search(one, "go depth 7")) << mode;
    }
}

TEST(AnalysisE2E, MultiPvPrintsEveryDepthsLinesRankedAndAnswersWithTheFirst) {
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        EngineProcess engine;
        engine.send_line("uci");
        engine.send_line(std::string("setoption name Threads value ") + threads);
        engine.send_line("setoption name MultiPV value 3");
        std::vector<std::string> lines = run_search(engine, "go depth 6");
        // Six depths with three lines each, plus the answer, make 19. The count is the same with
        // four threads, so extra threads may not add lines.
        ASSERT_EQ(lines.size(), 6u * 3 + 1);
        for (int d = 1; d <= 6; ++d) {
            std::set<std::string> firsts;
            for (int k = 1; k <= 3; ++k) {
                // Lines run by depth, then by rank: depth 2, rank 3 is at (2 - 1) * 3 + 3 - 1 = 5.
                const std::string& line = lines[(d - 1) * 3 + k - 1];
                EXPECT_EQ(line.rfind("info depth " + std::to_string(d) + " multipv " + std::to_string(k) + " score cp ", 0), 0u)
                    << line;
                firsts.insert(first_pv_move(line));
                if (k > 1) {
                    // Compared with the line one rank higher; equal scores are allowed.
                    EXPECT_LE(std::stoi(field(line, "cp")), std::stoi(field(lines[(d - 1) * 3 + k - 2], "cp")));
                }
            }
            // The set drops duplicates, so one move heading two lines of a depth would leave fewer
            // than three.
            EXPECT_EQ(firsts.size(), 3u);
        }
        // Index 15 is (6 - 1) * 3 + 1 - 1, the first-ranked line of the last depth.
        EXPECT_EQ(lines.back().rfind("bestmove " + first_pv_move(lines[15]), 0), 0u) << lines.back();
    }
}

TEST(AnalysisE2E, NodeLimitIsObeyedAndMoreNodesSearchDeeper) {
    int depth_of[2] = {0, 0};
    const long limits[2] = {20000, 400000};
    for (int i = 0; i < 2; ++i) {
        EngineProcess engine;
        engine.send_line("uci");  // cumulative node counts
        engine.send_line(std::string("position fen ") + KIWIPETE);
        std::vector<std::string> lines = run_search(engine, "go nodes " + std::to_string(limits[i]));
        // One iteration line and the answer are the least that lines.size() - 2 below needs.
        ASSERT_GE(lines.size(), 2u);
        const std::string& last = lines[lines.size() - 2];
        EXPECT_LE(std::stol(field(last, "nodes")), limits[i]) << last;
        depth_of[i] = std::stoi(field(last, "depth"));
        EXPECT_EQ(lines.back().rfind("bestmove " + first_pv_move(last), 0), 0u);
    }
    // Twenty times the nodes must finish at least one more iteration.
    EXPECT_GT(depth_of[1], depth_of[0]);
}

TEST(AnalysisE2E, MateIsFoundAndAnsweredAtOnce) {
    EngineProcess engine;
    engine.send_line(std::string("position fen ") + MATE_IN_THREE);
    const auto began = Clock::now();
    std::vector<std::string> lines = run_search(engine, "go mate 3", 10000);
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
    // The check from e5 is discovered by f6a6. After f7f6, e5f6, g8g7 the rook mates with a6a8;
    // g8g7 at once would allow that mate a move earlier, so f7f6 is the longest defence.
    EXPECT_EQ(lines.back(), "bestmove f6a6 ponder f7f6");
}

TEST(AnalysisE2E, SearchMovesAreObeyedInEveryLineAndInTheAnswer) {
    EngineProcess engine;
    engine.send_line("setoption name MultiPV value 4");  // more lines than moves to search
    std::vector<std::string> lines = run_search(engine, "go depth 6 searchmoves a2a3 h2h4 zz99 e2e5 A2A3");
    // Two lines a depth although four were asked for: "zz99" and "e2e5" are no moves here, and
    // "A2A3" must not add a third line.
    ASSERT_EQ(lines.size(), 6u * 2 + 1);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string m = first_pv_move(lines[i]);
        EXPECT_TRUE(m == "a2a3" || m == "h2h4") << lines[i];
    }
    EXPECT_TRUE(lines.back().rfind("bestmove a2a3", 0) == 0 || lines.back().rfind("bestmove h2h4", 0) == 0);

    // none of them legal: answered as a root without moves
    lines = run_search(engine, "go depth 2 searchmoves e2e5");
    EXPECT_EQ(lines.back(), "bestmove none");

    // the book, which knows the start position, does not answer for them
    engine.send_line("setoption name OwnBook value true");
    engine.send_line("setoption name MultiPV value 1");
    lines = run_search(engine, "go depth 3 searchmoves a2a3");
    // Three iteration lines and the answer show that a search ran; MultiPV went back to 1 because
    // the earlier 4 would still hold.
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.back().rfind("bestmove a2a3", 0), 0u);
}

TEST(AnalysisE2E, ClearHashEmptiesTheTable) {
    EngineProcess engine;
    engine.send_line("setoption name Hash value 1");
    run_search(engine, "go depth 6");
    engine.send_line("tt status");
    // The table must hold something first, or the check after clearing would prove nothing.
    EXPECT_NE(engine.read_until("entries = ").back(), "entries = 0/65536 (0%)");
    engine.send_line("setoption name Clear Hash");
    engine.send_line("tt status");
    EXPECT_EQ(engine.read_until("entries = ").back(), "entries = 0/65536 (0%)");
}

TEST(AnalysisE2E, CombinedLimitsEndAtTheFirstReached) {
    {
        EngineProcess engine;
        const auto began = Clock::now();
        run_search(engine, "go movetime 300 nodes 2000000000");  // the time first
        const auto took = Clock::now() - began;
        // The lower bound shows that the search used its time; it leaves 50 ms of slack below the
        // 300 asked for.
        EXPECT_GE(took, std::chrono::milliseconds(250));
        EXPECT_LT(took, std::chrono::milliseconds(3000));
    }
    {
        EngineProcess engine;
        engine.send_line("uci");
        const auto began = Clock::now();
        std::vector<std::string> lines = run_search(engine, "go movetime 60000 nodes 30000");  // the nodes first
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));
        EXPECT_LE(std::stol(field(lines[lines.size() - 2], "nodes")), 30000);
    }
    {
        EngineProcess engine;
        std::vector<std::string> lines = run_search(engine, "go depth 4 nodes 2000000000 searchmoves g1f3");  // the depth
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2].rfind("info depth 4 ", 0), 0u);
        EXPECT_EQ(lines.back().rfind("bestmove g1f3", 0), 0u);
    }
}

TEST(AnalysisE2E, InfiniteWithANodeLimitStillAnswersOnlyOnStop) {
    EngineProcess engine;
    engine.send_line("go infinite nodes 5000");
    std::string line;
    bool early = false;
    while (engine.read_line(line, 500)) early |= line.rfind("bestmove", 0) == 0;
    EXPECT_FALSE(early);
    engine.send_line("stop");
    engine.read_until("bestmove", 5000);
    // "readyok" serves as a fence: a second "bestmove" sent before it would show up in the lines
    // read here.
    engine.send_line("isready");
    std::vector<std::string> after = engine.read_until("readyok", 5000);
    for (const std::string& l : after) EXPECT_NE(l.rfind("bestmove", 0), 0u);  // exactly one
}

}  // namespace
