// SPDX-License-Identifier: GPL-3.0-or-later
// The fields of the progress lines once "uci" has switched the engine into
// UCI mode: nodes since "go", nps over them, hashfull, time and mate scores;
// and the lines before "uci" and of the suites, which stay as they were.
// Driven through the built binary with its input kept open; mates are
// checked against stockfish.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/node_tools.h"

using engine_test::EngineProcess;

namespace {

// One progress line split into its fields.
struct InfoLine {
    bool parsed = false;
    std::vector<std::string> keys;  // the field names in the order they stand
    int depth = -1;
    std::string score_kind;  // "cp" or "mate"
    long long score = 0;
    unsigned long long nodes = 0, nps = 0;
    long long hashfull = -1, time = -1;
    std::vector<std::string> pv;
};

InfoLine parse_info(const std::string& line) {
    InfoLine info;
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word != "info") return info;
    while (in >> word) {
        info.keys.push_back(word);
        if (word == "depth") in >> info.depth;
        else if (word == "score")
            in >> info.score_kind >> info.score;
        else if (word == "nodes")
            in >> info.nodes;
        else if (word == "nps")
            in >> info.nps;
        else if (word == "hashfull")
            in >> info.hashfull;
        else if (word == "time")
            in >> info.time;
        else if (word == "pv") {
            while (in >> word) info.pv.push_back(word);
        } else
            return info;  // a field this test does not know
    }
    info.parsed = info.depth >= 0;
    return info;
}

std::vector<InfoLine> iteration_lines(const std::vector<std::string>& lines) {
    std::vector<InfoLine> out;
    for (const auto& line : lines)
        if (line.rfind("info depth ", 0) == 0 && line.find(" currmove ") == std::string::npos) {
            out.push_back(parse_info(line));
            EXPECT_TRUE(out.back().parsed) << line;
        }
    return out;
}

std::vector<std::string> search(const std::string& setup, const std::string& go, bool uci) {
    EngineProcess engine;
    if (uci) {
        engine.send_line("uci");
        engine.read_until("uciok", 1000);
    }
    if (!setup.empty()) engine.send_line(setup);
    engine.send_line(go);
    return engine.read_until("bestmove", 60000);
}

const std::vector<std::string> UCI_KEYS = {"depth", "score", "nodes", "nps", "hashfull", "time", "pv"};
const std::vector<std::string> CONSOLE_KEYS = {"depth", "score", "nodes", "nps", "pv"};

TEST(UciFields, StandInOrderAndGrowFromLineToLine) {
    auto lines = iteration_lines(search("setoption name Hash value 1", "go depth 11", true));
    ASSERT_EQ(lines.size(), 11u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const InfoLine& l = lines[i];
        EXPECT_EQ(l.keys, UCI_KEYS) << "depth " << l.depth;
        EXPECT_GE(l.hashfull, 0);
        EXPECT_LE(l.hashfull, 1000);
        EXPECT_EQ(l.nps, l.nodes * 1000 / static_cast<unsigned long long>(l.time > 0 ? l.time : 1)) << l.depth;
        if (i == 0) continue;
        EXPECT_GT(l.nodes, lines[i - 1].nodes) << "depth " << l.depth;
        EXPECT_GE(l.time, lines[i - 1].time) << "depth " << l.depth;
        EXPECT_GE(l.hashfull, lines[i - 1].hashfull) << "depth " << l.depth;
    }
    EXPECT_GT(lines.back().hashfull, 0);  // a 1 MiB table after depth 11 holds entries
}

// "nodes" counts every node since "go": at each depth the sum of the counts
// that the console prints for each iteration of the same search.
TEST(UciFields, NodesAreTheIterationCountsSummedSinceGo) {
    const std::string setup = "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    auto console = iteration_lines(search(setup, "go depth 7", false));
    auto uci = iteration_lines(search(setup, "go depth 7", true));
    ASSERT_EQ(console.size(), uci.size());
    unsigned long long sum = 0;
    for (std::size_t i = 0; i < console.size(); ++i) {
        EXPECT_EQ(console[i].keys, CONSOLE_KEYS);
        sum += console[i].nodes;
        EXPECT_EQ(uci[i].nodes, sum) << "depth " << uci[i].depth;
        EXPECT_EQ(uci[i].pv, console[i].pv) << "depth " << uci[i].depth;
    }
}

// What stockfish says after the line is played out: "mate 0" when the side
// to move is checkmated.
bool stockfish_sees_checkmate(const std::string& fen, const std::vector<std::string>& pv) {
    const std::string stockfish = node_tools::find_stockfish();
    if (stockfish.empty()) return false;
    EngineProcess reference({}, stockfish);
    std::string moves;
    for (const auto& m : pv) moves += " " + m;
    reference.send_line("position fen " + fen + (moves.empty() ? "" : " moves" + moves));
    reference.send_line("go depth 1");
    bool mated = false;
    for (const auto& line : reference.read_until("bestmove", 10000)) mated |= line.find(" score mate 0") != std::string::npos;
    reference.send_line("quit");
    return mated;
}

TEST(UciFields, MateScoresOnlyForLinesThatEndInCheckmate) {
    REQUIRE_TOOLS(node_tools::missing_stockfish());
    struct Case {
        const char* fen;
        const char* score;  // of the last iteration line
    } cases[] = {
        {"6k1/8/6K1/8/8/8/8/R7 w - - 0 1", "mate 1"},                                      // Ra8#
        {"K7/7q/1k6/8/8/8/8/8 w - - 0 1", "mate -1"},                                      // Kb8, then the queen mates
        {"6k1/5ppp/8/8/8/8/5PPP/3r2K1 w - - 0 1", "mate 0"},                               // mated at the root
        {"7k/5K2/6Q1/8/8/8/8/8 b - - 0 1", "cp 0"},                                        // stalemate is no mate
        {"r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - 0 1", "mate 1"},  // Qxf7#
    };
    for (const Case& c : cases) {
        auto lines = iteration_lines(search(std::string("position fen ") + c.fen, "go depth 6", true));
        ASSERT_FALSE(lines.empty()) << c.fen;
        const InfoLine& last = lines.back();
        EXPECT_EQ(last.score_kind + " " + std::to_string(last.score), c.score) << c.fen;
        for (const InfoLine& l : lines) {
            if (l.score_kind != "mate") continue;
            // the line printed has the length the mate distance says, and ends in checkmate
            const std::size_t plies =
                l.score > 0 ? static_cast<std::size_t>(2 * l.score - 1) : static_cast<std::size_t>(-2 * l.score);
            std::vector<std::string> pv = l.pv;
            if (pv == std::vector<std::string>{"none"}) pv.clear();
            EXPECT_EQ(pv.size(), plies) << c.fen << " depth " << l.depth;
            EXPECT_TRUE(stockfish_sees_checkmate(c.fen, pv)) << c.fen << " depth " << l.depth;
        }
    }
}

// Before "uci" every line is as it always was; the suites print their lines
// unchanged in UCI mode too.
TEST(UciFields, ConsoleLinesAndSuiteLinesKeepTheirFields) {
    for (const InfoLine& l : iteration_lines(search("", "go depth 5", false))) EXPECT_EQ(l.keys, CONSOLE_KEYS);
    EngineProcess engine;
    engine.send_line("uci");
    engine.read_until("uciok", 1000);
    engine.send_line("test s 1");
    auto suite = engine.read_until("SEARCH TESTS", 120000);
    int checked = 0;
    for (const auto& line : suite) {
        if (line.rfind("info depth ", 0) != 0 || line.find(" currmove ") != std::string::npos) continue;
        EXPECT_EQ(parse_info(line).keys, CONSOLE_KEYS) << line;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
