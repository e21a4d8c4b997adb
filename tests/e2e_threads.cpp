// SPDX-License-Identifier: GPL-3.0-or-later
// "Threads" through the engine's pipes: one thread searches exactly as the
// default, many threads answer every "go" once and stop together, and a
// change of the option during a search ends that search first.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/engine_texts.h"

namespace {

using engine_test::EngineProcess;

int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
}

// The iteration and bestmove lines of two searches, speeds taken out.
std::vector<std::string> two_searches(const std::string& setup) {
    EngineProcess engine;
    if (!setup.empty()) engine.send_line(setup);
    std::vector<std::string> kept;
    const char* steps[][2] = {
        {"position startpos moves e2e4 c7c5 g1f3", "go depth 9"},
        {"position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "go depth 7"},
    };
    for (auto& step : steps) {
        engine.send_line(step[0]);
        engine.send_line(step[1]);
        for (const std::string& line : engine.read_until("bestmove", 120000))
            if (line.rfind("info depth ", 0) == 0 || line.rfind("bestmove", 0) == 0)
                kept.push_back(std::regex_replace(line, std::regex(" nps \\d+"), " nps _"));
    }
    engine.send_line("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
    return kept;
}

TEST(ThreadsE2E, OneThreadSearchesExactlyAsTheDefault) {
    std::vector<std::string> by_default = two_searches("");
    EXPECT_EQ(two_searches("setoption name Threads value 1"), by_default);
    EXPECT_EQ(count_prefix(by_default, "bestmove"), 2);
}

TEST(ThreadsE2E, ManyThreadsAnswerEveryGoOnceAndEndWithTheInput) {
    EngineProcess engine;
    engine.send_line("setoption name Threads value 8");
    engine.send_line("position startpos moves d2d4 g8f6 c2c4");
    std::vector<std::string> lines;
    auto take = [&](const std::vector<std::string>& more) { lines.insert(lines.end(), more.begin(), more.end()); };
    int gos = 0;
    for (int i = 0; i < 5; ++i, ++gos) {
        engine.send_line("go movetime 40");
        take(engine.read_until("bestmove", 5000));
    }
    engine.send_line("go infinite");
    engine.send_line("isready");
    take(engine.read_until("readyok", 5000));
    engine.send_line("stop");
    take(engine.read_until("bestmove", 5000));
    ++gos;
    // a new "go" during a search ends that search with its own answer
    engine.send_line("go infinite");
    engine.send_line("go depth 5");
    take(engine.read_until("bestmove", 5000));
    take(engine.read_until("bestmove", 30000));
    gos += 2;
    engine.send_line("isready");
    take(engine.read_until("readyok", 5000));
    EXPECT_EQ(count_prefix(lines, "bestmove"), gos);
    // end of input during a search: every thread stops and the engine ends
    engine.send_line("go infinite");
    engine.close_input();
    EXPECT_EQ(engine.wait_exit(5000), 0);
}

TEST(ThreadsE2E, ChangingThreadsDuringASearchEndsItFirst) {
    EngineProcess engine;
    engine.send_line("go infinite");
    engine.send_line("setoption name Threads value 4");
    engine.send_line("isready");
    std::vector<std::string> lines = engine.read_until("readyok", 5000);
    EXPECT_EQ(count_prefix(lines, "bestmove"), 1);
    EXPECT_EQ(count_prefix(lines, "bestmove") == 1 ? count_prefix({lines.back()}, "readyok") : 0, 1);
    engine.send_line("go depth 6");
    lines = engine.read_until("bestmove", 30000);
    EXPECT_EQ(count_prefix(lines, "info depth 6 "), 1);
    EXPECT_EQ(count_prefix(lines, "info depth 7 "), 0);  // no thread reports beyond the limit
    engine.send_line("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

// Helpers that complete an iteration first hand it to the main thread, which
// then goes on from that depth: the lines still climb to the limit without
// repeating a depth, and the answer is the move of the last line.
TEST(ThreadsE2E, ManyThreadsReportRisingDepthsAndAnswerWithTheLastLine) {
    EngineProcess engine;
    engine.send_line("setoption name Threads value 8");
    const char* positions[] = {
        "startpos moves e2e4 c7c5 g1f3",
        "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9",
    };
    const std::regex line_form("info depth (\\d+) score .* pv (\\S+).*");
    for (const char* position : positions) {
        engine.send_line(std::string("position ") + position);
        engine.send_line("go depth 10");
        int last_depth = 0;
        std::string last_move;
        for (const std::string& line : engine.read_until("bestmove", 60000)) {
            std::smatch m;
            if (std::regex_match(line, m, line_form)) {
                EXPECT_GT(std::stoi(m[1]), last_depth) << position << ": " << line;
                last_depth = std::stoi(m[1]);
                last_move = m[2];
            } else if (line.rfind("bestmove ", 0) == 0) {
                EXPECT_EQ(line.substr(9, line.find(' ', 9) - 9), last_move) << position << ": " << line;
            }
        }
        EXPECT_EQ(last_depth, 10) << position;
    }
    engine.send_line("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

// Perft's report without its timing part.
std::string perft_report(const std::string& setup, const std::string& position, int depth) {
    auto run = engine_test::run_engine(setup + "\nposition " + position + "\nperft " + std::to_string(depth) + "\n");
    EXPECT_EQ(run.status, 0);
    return std::regex_replace(engine_test::after_banner(run.output), std::regex(" \\(time = [^)]*\\)"), "");
}

TEST(ThreadsE2E, PerftSplitOverThreadsReportsAsOneThreadDoes) {
    const std::string kiwi = "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    const std::string alone = perft_report("", kiwi, 4);
    EXPECT_NE(alone.find("\ntotal = 4085603\n"), std::string::npos) << alone;
    EXPECT_EQ(std::count(alone.begin(), alone.end(), '\n'), 49);  // 48 root moves and the total
    for (const char* threads : {"3", "16"})
        EXPECT_EQ(perft_report(std::string("setoption name Threads value ") + threads, kiwi, 4), alone) << threads;
    // a mated root: no move lines, only the total
    const std::string mated = "fen rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
    EXPECT_EQ(perft_report("setoption name Threads value 4", mated, 3), "total = 0\n");
}

}  // namespace
