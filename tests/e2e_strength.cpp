// SPDX-License-Identifier: GPL-3.0-or-later
// Playing at a chosen strength, through pipes: the level's moves are legal
// and keep the material a blunder would lose (judged by stockfish), a fixed
// seed replays them, and every "go" limit still holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/node_tools.h"

namespace {

using engine_test::EngineProcess;

constexpr const char* SEED_VARIABLE = "VELTRANE_STRENGTH_SEED";

void start_at_level(EngineProcess& engine, int elo) {
    engine.send_line("uci");
    engine.read_until("uciok");
    engine.send_line("setoption name UCI_LimitStrength value true");
    engine.send_line("setoption name UCI_Elo value " + std::to_string(elo));
}

std::string bestmove_of(const std::vector<std::string>& lines) {
    const std::string& last = lines.back();
    std::smatch m;
    static const std::regex BEST("^bestmove (\\S+)");
    return std::regex_search(last, m, BEST) ? m[1].str() : "";
}

// The level's moves for each position, in one process.
std::vector<std::string> moves_at_level(int elo, const std::vector<std::string>& positions) {
    EngineProcess engine;
    start_at_level(engine, elo);
    engine.send_line("ucinewgame");
    std::vector<std::string> moves;
    for (const std::string& position : positions) {
        engine.send_line("position " + position);
        // the level's node budget ends the search; no clock, so the load of the machine plays no part
        engine.send_line("go depth 60");
        moves.push_back(bestmove_of(engine.read_until("bestmove")));
    }
    return moves;
}

const std::vector<std::string> GAME_POSITIONS = {
    "startpos",
    "startpos moves e2e4 e7e5",
    "startpos moves d2d4 d7d5 c2c4",
    "startpos moves e2e4 c7c5 g1f3 d7d6",
    "fen r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "fen rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5",
};

class ScopedSeed {
public:
    explicit ScopedSeed(const char* value) { setenv(SEED_VARIABLE, value, 1); }
    ~ScopedSeed() { unsetenv(SEED_VARIABLE); }
};

TEST(StrengthLevels, AFixedSeedReplaysTheMoves) {
    ScopedSeed seed("20261224");
    const std::vector<std::string> first = moves_at_level(1400, GAME_POSITIONS);
    const std::vector<std::string> second = moves_at_level(1400, GAME_POSITIONS);
    EXPECT_EQ(first, second);
    for (const std::string& move : first) EXPECT_FALSE(move.empty());
}

TEST(StrengthLevels, WithoutASeedTheMovesVaryFromGameToGame) {
    std::set<std::vector<std::string>> games;
    for (int i = 0; i < 8 && games.size() < 2; ++i) games.insert(moves_at_level(1350, GAME_POSITIONS));
    EXPECT_GE(games.size(), 2u);
}

// Positions where one move keeps or wins material and the obvious blunders
// lose a queen or a rook; stockfish judges the level's move.
const char* const BLUNDER_TRAPS[] = {
    "rnb1kbnr/pppp1ppp/8/4p3/3Q4/8/PPP1PPPP/RNB1KBNR w KQkq - 0 3",         // the queen on d4 is attacked by a pawn
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",  // Qxf7 mates
    "4k3/8/8/3q4/8/8/3R4/3RK3 b - - 0 1",                                   // the queen faces a rook battery
    "r3k2r/ppp2ppp/2n5/3q4/3P4/2N5/PP3PPP/R2QKB1R b KQkq - 0 10",           // the knight attacks the queen
};

// Stockfish's score at depth 12 for the side to move in the position (a FEN
// followed by moves, if any), in centipawns; mates count as 30000.
int stockfish_score(const std::string& position) {
    EngineProcess stockfish({}, node_tools::find_stockfish());
    stockfish.send_line("uci");
    stockfish.read_until("uciok");
    stockfish.send_line("position " + position);
    stockfish.send_line("go depth 12");
    int score = 0;
    static const std::regex SCORE("score (cp|mate) (-?\\d+)");
    for (const std::string& line : stockfish.read_until("bestmove")) {
        std::smatch m;
        if (!std::regex_search(line, m, SCORE)) continue;
        const int value = std::stoi(m[2].str());
        if (m[1].str() == "cp") score = value;
        else
            score = value > 0 ? 30000 : -30000;
    }
    return score;
}

TEST(StrengthLevels, StrongLevelsHangNoMaterial) {
    REQUIRE_TOOLS(node_tools::missing_stockfish());
    for (const char* fen : BLUNDER_TRAPS) {
        const std::string position = std::string("fen ") + fen;
        const int best = stockfish_score(position);
        for (int game = 0; game < 3; ++game) {
            const std::string move = moves_at_level(1900, {position})[0];
            ASSERT_FALSE(move.empty()) << fen;
            // the score after our move is seen from the other side
            const int ours = -stockfish_score(position + " moves " + move);
            EXPECT_GT(ours, std::min(best, 5000) - 250) << fen << " " << move << ": " << ours << " against " << best;
        }
    }
}

TEST(StrengthLevels, GoLimitsStillHold) {
    EngineProcess engine;
    start_at_level(engine, 1800);
    engine.send_line("position startpos");
    engine.send_line("go depth 2");
    for (const std::string& line : engine.read_until("bestmove")) {
        if (line.rfind("info depth ", 0) == 0) {
            EXPECT_LE(std::stoi(line.substr(11)), 2) << line;
        }
        EXPECT_EQ(line.find("multipv"), std::string::npos) << "only the lines asked for are shown: " << line;
    }
    // an analysis search reaches its level's budget early, and still answers only on "stop"
    engine.send_line("go infinite");
    std::string line;
    EXPECT_FALSE(engine.read_line(line, 300) && line.rfind("bestmove", 0) == 0) << line;
    engine.send_line("stop");
    const std::vector<std::string> answer = engine.read_until("bestmove", 2000);
    EXPECT_FALSE(bestmove_of(answer).empty());
    engine.send_line("isready");
    EXPECT_EQ(engine.read_until("readyok", 1000).size(), 1u) << "one answer per go";
}

TEST(StrengthLevels, OffPlaysAsBefore) {
    // switched on and off again, the search is the full-strength one to the node
    EngineProcess plain, toggled;
    for (EngineProcess* engine : {&plain, &toggled}) {
        engine->send_line("uci");
        engine->read_until("uciok");
    }
    toggled.send_line("setoption name UCI_Elo value 1400");
    toggled.send_line("setoption name UCI_LimitStrength value true");
    toggled.send_line("setoption name UCI_LimitStrength value false");
    std::vector<std::string> lines[2];
    int i = 0;
    for (EngineProcess* engine : {&plain, &toggled}) {
        engine->send_line("position startpos moves e2e4");
        engine->send_line("go depth 7");
        for (const std::string& line : engine->read_until("bestmove")) {
            // time and speed differ from run to run
            lines[i].push_back(std::regex_replace(line, std::regex(" (nps|time) \\d+"), ""));
        }
        ++i;
    }
    EXPECT_EQ(lines[0], lines[1]);
}

}  // namespace
