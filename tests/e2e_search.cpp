// SPDX-License-Identifier: GPL-3.0-or-later
// The search commands through the engine's pipes: determinism of fresh
// searches, the node signature of a fixed workload, roots without moves,
// "go" in its depth, time and infinite forms with "stop", searches that
// overlap, shutdown during a search, and the "tt", "info", "moveorder" texts.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/engine_process.h"

namespace {

using engine_test::EngineProcess;

// Checks the search by talking to the engine over its pipes, mostly with the input kept open as a
// controller would. Small helpers split the output into lines, mask the speed and count or sum
// what is left, so that runs can be compared although their timing differs. The tests then cover
// fixed-depth results, timed and infinite searches, stopping, overlap and shutdown, and the text
// reports. Output is read in order, so each read up to a known line also uses up what came before
// it. This position is a checkmate, which gives a root without moves.
constexpr const char* FOOLS_MATE = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";

// Splits at newlines and keeps a last line that has none: "a\nb" gives two lines, "a\n" one, and
// empty text none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        // Without a newline the line runs to the end of the text; the next start then lies beyond
        // the size and the loop ends.
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// Iteration lines and the bestmove line, with the speed taken out.
std::vector<std::string> search_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        // Other output, such as the banner, is dropped. The speed depends on the clock and would
        // make equal searches look different.
        if (line.rfind("info depth ", 0) == 0 || line.rfind("bestmove", 0) == 0)
            kept.push_back(std::regex_replace(line, std::regex(" nps \\d+"), " nps _"));
    }
    return kept;
}

// Adds the node figure of each iteration report; lines of another form add nothing. The pattern
// fixes the order depth, score, nodes, so a change in that wording lowers the sum even if the
// search is the same.
long iteration_nodes(const std::vector<std::string>& lines) {
    long sum = 0;
    std::smatch m;
    for (const std::string& line : lines)
        if (std::regex_search(line, m, std::regex("^info depth \\d+ score cp -?\\d+ nodes (\\d+) "))) sum += std::stol(m[1]);
    return sum;
}

int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    // The comparison yields 0 or 1, which is added directly.
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
}

// A fixed workload: three positions searched to fixed depths, one after the
// other in one fresh process.
std::vector<std::string> fixed_workload() {
    // One process serves all three steps and no "ucinewgame" is sent between them, so entries left
    // by one search are there for the next. The order of the steps is therefore part of the
    // result.
    EngineProcess engine;
    std::vector<std::string> all;
    const char* steps[][2] = {
        {"position startpos", "go depth 10"},
        {"position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "go depth 8"},
        {"position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "go depth 14"},
    };
    for (auto& step : steps) {
        engine.send_line(step[0]);
        engine.send_line(step[1]);
        // Waiting for the answer matters, because a new "go" would end the search still running.
        for (const std::string& line : engine.read_until("bestmove", 120000)) all.push_back(line);
    }
    engine.send_line("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
    return all;
}

TEST(SearchE2E, FreshSearchesAreIdenticalAndKeepTheirRegressionSignature) {
    std::vector<std::string> first = fixed_workload();
    std::vector<std::string> second = fixed_workload();
    EXPECT_EQ(search_lines(first), search_lines(second));
    // Guards against two runs that agree only because both were cut short.
    EXPECT_EQ(count_prefix(first, "bestmove"), 3);
    // The regression signature, the sum of the iteration node counts: it
    // changes only when the search or the evaluation is meant to change. The
    // behaviours behind it have tests of their own (search_node, search_driver).
    EXPECT_EQ(iteration_nodes(first), 1341068);
}

TEST(SearchE2E, CheckmatedRootReportsEveryDepthAndNoMove) {
    EngineProcess engine;
    engine.send_line(std::string("position fen ") + FOOLS_MATE);
    engine.send_line("go depth 3");
    std::vector<std::string> lines = search_lines(engine.read_until("bestmove"));
    // Three depth reports and the answer.
    ASSERT_EQ(lines.size(), 4u);
    // Each depth repeats the mated score with one node, the root itself.
    EXPECT_EQ(lines[0], "info depth 1 score cp -10000 nodes 1 nps _ pv none");
    EXPECT_EQ(lines[2], "info depth 3 score cp -10000 nodes 1 nps _ pv none");
    EXPECT_EQ(lines[3], "bestmove none");
}

TEST(SearchE2E, InfiniteSearchAnswersOnceAfterStopAndReadyIsAnsweredMeanwhile) {
    EngineProcess engine;
    engine.send_line("go infinite");
    engine.send_line("isready");
    std::vector<std::string> lines = engine.read_until("readyok", 5000);
    // "readyok" came while the search was still on, so no answer may stand before it.
    EXPECT_EQ(count_prefix(lines, "bestmove"), 0);
    engine.send_line("stop");
    lines = engine.read_until("bestmove", 10000);
    // This second "isready" marks a point in the output up to which a surplus answer would show.
    engine.send_line("isready");
    lines = engine.read_until("readyok", 5000);
    EXPECT_EQ(count_prefix(lines, "bestmove"), 0);  // exactly one
}

TEST(SearchE2E, InfiniteSearchThatEndsByItselfHoldsItsAnswerUntilStop) {
    EngineProcess engine;
    engine.send_line(std::string("position fen ") + FOOLS_MATE);
    engine.send_line("go infinite");
    std::string line;
    bool early = false;
    while (engine.read_line(line, 500)) early |= line.rfind("bestmove", 0) == 0;
    EXPECT_FALSE(early);
    engine.send_line("stop");
    std::vector<std::string> lines = engine.read_until("bestmove", 5000);
    EXPECT_EQ(lines.back(), "bestmove none");
}

TEST(SearchE2E, StaleTimerOfAnEarlierSearchDoesNotStopTheNextOne) {
    EngineProcess engine;
    engine.send_line("go movetime 300");
    // Stopping at once leaves most of the 300 ms unused, so that a timer still running would go
    // off during the next search.
    engine.send_line("stop");
    engine.read_until("bestmove", 10000);
    engine.send_line("go infinite");
    std::string line;
    bool answered = false;
    // 800 ms reaches well past the moment at which the first search's 300 ms run out.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    // The short read limit lets the loop look at the clock again even when no line arrives.
    while (std::chrono::steady_clock::now() < until)
        if (engine.read_line(line, 50)) answered |= line.rfind("bestmove", 0) == 0;
    EXPECT_FALSE(answered);
    engine.send_line("stop");
    engine.read_until("bestmove", 10000);
}

TEST(SearchE2E, TimedFormsAnswerAtTheirTime) {
    for (const char* go : {"go movetime 300", "go time 300", "go"}) {
        EngineProcess engine;
        // The clock starts before the command is sent, so the measured time cannot come out
        // shorter than the engine's own.
        auto began = std::chrono::steady_clock::now();
        engine.send_line(go);
        engine.read_until("bestmove", 10000);
        auto took = std::chrono::steady_clock::now() - began;
        // These are lower bounds with some slack, 250 for a request of 300; the upper bound is the
        // 10-second limit of the read.
        EXPECT_GE(took, std::chrono::milliseconds(std::string(go) == "go" ? 900 : 250)) << go;
    }
}

TEST(SearchE2E, NewGoWhileSearchingEndsTheRunningSearchFirst) {
    EngineProcess engine;
    engine.send_line("go infinite");
    engine.send_line("go depth 2");
    // The interrupted search still gives its own answer, so two are read; the second belongs to
    // the depth-2 search.
    std::vector<std::string> first = engine.read_until("bestmove", 10000);
    std::vector<std::string> second = engine.read_until("bestmove", 10000);
    // Two iterations and the answer make at least three lines.
    ASSERT_GE(second.size(), 3u);
    EXPECT_EQ(second[second.size() - 2].rfind("info depth 2 ", 0), 0u);
    engine.send_line("quit");
    EXPECT_EQ(engine.wait_exit(10000), 0);
}

TEST(SearchE2E, QuitAndEndOfInputDuringASearchStopItAndExitCleanly) {
    {
        EngineProcess engine;
        engine.send_line("go infinite");
        engine.send_line("quit");
        std::vector<std::string> lines = lines_of(engine.read_all(10000));
        // "quit" stops the infinite search, which still gives its one answer before the exit.
        EXPECT_EQ(count_prefix(lines, "bestmove"), 1);
        EXPECT_EQ(engine.wait_exit(10000), 0);
    }
    // Here the input simply ends after "go infinite", with neither "stop" nor "quit".
    auto r = engine_test::run_engine("go infinite\n", {}, 10000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count_prefix(lines_of(r.output), "bestmove"), 1);
}

TEST(SearchE2E, TableReportsAndTheNodeCounter) {
    EngineProcess engine;
    engine.send_line("setoption name Hash value 1");
    engine.send_line("tt status");
    engine.send_line("tt print 2");
    engine.send_line("tt");
    std::vector<std::string> lines = engine.read_until("ttkey = ");
    ASSERT_GE(lines.size(), 7u);
    // The three commands print 4, 2 and 1 lines, so the report starts seven from the end; counting
    // from there skips the banner.
    const std::size_t status = lines.size() - 7;
    EXPECT_EQ(lines[status], "entries = 0/65536 (0%)");
    EXPECT_EQ(lines[status + 1], "natural = 0/0 (0%)");
    EXPECT_EQ(lines[status + 2], "average offset = 0, largest = 0");
    EXPECT_EQ(lines[status + 3], "average age = 0");
    EXPECT_EQ(lines[status + 4],
              "[     | i:      0 | nat:      0 | age:       0 | d:  0 |  | hash:                    0] a1a1 eval 0");
    EXPECT_EQ(lines[status + 5],
              "[     | i:      1 | nat:      0 | age:       0 | d:  0 |  | hash:                    0] a1a1 eval 0");
    // the key of the current position, as the diagram shows it
    const std::string key = lines.back().substr(8);
    engine.send_line("d");
    // The two texts must agree because no command between them changes the position.
    EXPECT_EQ(engine.read_until("hash: ").back(), "hash: " + key);

    engine.send_line("go depth 1");
    engine.read_until("bestmove");
    engine.send_line("info");
    engine.send_line("isready");
    EXPECT_EQ(engine.read_until("info nodes ").back(), "info nodes 21");  // 1 + the 20 replies of the start position

    // a count beyond the table prints the table once
    engine.send_line("tt print 999999");
    engine.send_line("quit");
    int slots = 0;
    // Each printed slot starts with "[ ". A count of 999999 has to stop at the 65536 entries of
    // size 1.
    for (const std::string& line : lines_of(engine.read_all())) slots += line.rfind("[ ", 0) == 0;
    EXPECT_EQ(slots, 65536);
}

TEST(SearchE2E, MoveOrderListsTheStartPositionByKey) {
    auto r = engine_test::run_engine("moveorder\n");
    // keys from the midgame piece-square tables: target minus origin
    const std::string expected =
        "d2d4 p [value = 21]\ne2e4 p [value = 21]\nb1c3 n [value = 20]\ng1f3 n [value = 20]\nc2c4 p [value = 16]\n"
        "d2d3 p [value = 8]\ne2e3 p [value = 8]\nb1a3 n [value = 4]\ng1h3 n [value = 4]\nf2f4 p [value = 1]\n"
        "c2c3 p [value = 0]\ng2g4 p [value = 0]\nh2h4 p [value = 0]\nb2b4 p [value = 0]\na2a4 p [value = 0]\n"
        "h2h3 p [value = -3]\nb2b3 p [value = -3]\ng2g3 p [value = -3]\na2a3 p [value = -3]\nf2f3 p [value = -4]\n";
    // The banner comes first, so only the end of the output is compared; the size check keeps the
    // unsigned subtraction from wrapping. The order among equal values is pinned as well, such as
    // d2d4 before e2e4.
    ASSERT_GE(r.output.size(), expected.size());
    EXPECT_EQ(r.output.substr(r.output.size() - expected.size()), expected);
}

TEST(SearchE2E, SearchGroupOutsideTheTableRunsNothing) {
    // 4294967297 is 2^32 + 1 and -4294967295 is -2^32 + 1. Cut to 32 bits both would become 1 and
    // run a real group, so 0/0 shows that the number was read whole.
    for (const char* line : {"test s 5\n", "test s 4294967297\n", "test s -4294967295\n"}) {
        auto r = engine_test::run_engine(line);
        EXPECT_TRUE(std::regex_search(r.output, std::regex("\ntime \\d+\\.\\d{3}s\nSEARCH TESTS 0/0 \n$"))) << line << r.output;
    }
}

TEST(SearchE2E, StopWithoutASearchDoesNotCutTheNextOneShort) {
    EngineProcess engine;
    // If this request were remembered, the search after it could end before depth 4.
    engine.send_line("stop");
    engine.send_line("go depth 4");
    std::vector<std::string> lines = engine.read_until("bestmove", 10000);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("info depth 4 ", 0), 0u);
}

}  // namespace
