// SPDX-License-Identifier: GPL-3.0-or-later
// What GUIs send, read as they mean it: stray whitespace, depths beyond the
// deepest search, "go ponder" without the Ponder option, "movestogo".
// Driven through the built binary with its input kept open.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/engine_process.h"

using engine_test::EngineProcess;

namespace {

bool starts_with(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

// No line at all within the time.
bool quiet_for(EngineProcess& engine, int milliseconds, std::string& seen) { return !engine.read_line(seen, milliseconds); }

TEST(GuiInput, TrailingWhitespaceAfterTheDepthKeepsTheDepth) {
    EngineProcess engine;
    engine.send("position startpos moves e2e4 \r\n");
    engine.send("go depth 6 \t\r\n");
    auto lines = engine.read_until("bestmove", 20000);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(starts_with(lines[lines.size() - 2], "info depth 6 ")) << lines[lines.size() - 2];
}

// A depth beyond what the driver searches is its deepest: the search runs
// until "stop" and answers then.
TEST(GuiInput, DepthBeyondTheDeepestSearchesUntilStop) {
    for (const char* go : {"go depth 256", "go depth 4294967298", "go depth 99999999999999999999999"}) {
        EngineProcess engine;
        engine.send_line(go);
        auto lines = engine.read_until("info depth 3 ", 5000);
        for (const auto& line : lines) EXPECT_FALSE(starts_with(line, "bestmove")) << go;
        std::string line;
        EXPECT_TRUE(quiet_for(engine, 100, line) || !starts_with(line, "bestmove")) << go << ": " << line;
        engine.send_line("stop");
        engine.read_until("bestmove", 1000);
    }
}

// "go ponder" with the Ponder option off still ponders: no answer until
// "ponderhit" (then within the budget) or "stop" (at once).
TEST(GuiInput, GoPonderWithPonderOffAnswersOnPonderhitOrStop) {
    for (const char* release : {"ponderhit", "stop"}) {
        EngineProcess engine;
        engine.send_line("position startpos moves e2e4");
        engine.send_line("go ponder wtime 3000 btime 3000");
        std::string line;
        bool answered = false;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < until)
            if (engine.read_line(line, 50)) answered |= starts_with(line, "bestmove");
        EXPECT_FALSE(answered) << release;
        engine.send_line(release);
        auto lines = engine.read_until("bestmove", 1000);
        EXPECT_TRUE(starts_with(lines.back(), "bestmove ")) << release;
        engine.send_line("isready");
        lines = engine.read_until("readyok", 1000);
        EXPECT_EQ(lines.size(), 1u) << release;  // one answer only
    }
}

// Five moves to make in one second: each move keeps within its share of what
// is left, and a game of five moves never runs out of its period.
TEST(GuiInput, MovesToGoKeepsEveryMoveWithinItsShare) {
    EngineProcess engine;
    std::string moves;
    std::int64_t left = 1000;
    for (int to_go = 5; to_go >= 1; --to_go) {
        engine.send_line("position startpos" + (moves.empty() ? std::string() : " moves" + moves));
        engine.send_line("isready");
        engine.read_until("readyok", 1000);
        const std::string go =
            "go wtime " + std::to_string(left) + " btime " + std::to_string(left) + " movestogo " + std::to_string(to_go);
        auto began = std::chrono::steady_clock::now();
        engine.send_line(go);
        auto lines = engine.read_until("bestmove", 2000);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
        // the share, with room for a loaded machine's scheduling
        EXPECT_LE(took, left / to_go + 60) << go;
        left -= took;
        ASSERT_GT(left, 0) << go;
        const std::string& answer = lines.back();
        moves += ' ';
        moves += answer.substr(9, answer.find(' ', 9) - 9);
        // Black's reply keeps the position White's again
        engine.send_line("position startpos moves" + moves);
        engine.send_line("go depth 1");
        auto reply = engine.read_until("bestmove", 2000).back();
        moves += ' ';
        moves += reply.substr(9, reply.find(' ', 9) - 9);
    }
    EXPECT_GE(1000 - left, 400) << "most of the period was saved up unused";
}

}  // namespace
