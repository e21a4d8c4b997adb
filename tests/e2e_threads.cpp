// "Threads" through the engine's pipes: one thread searches exactly as the
// default, many threads answer every "go" once and stop together, and a
// change of the option during a search ends that search first.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/engine_process.h"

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
    engine.send_line("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

}  // namespace
