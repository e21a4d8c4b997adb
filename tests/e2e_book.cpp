// SPDX-License-Identifier: GPL-3.0-or-later
// The book answer of "go" through the built binary.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/engine_texts.h"

using engine_test::after_banner;
using engine_test::EngineProcess;
using engine_test::run_engine;

namespace {

const char* const BOOK_ON = "setoption name OwnBook value true\n";

struct BookCase {
    const char* moves;   // after "position startpos", empty for the start
    const char* answer;  // regular expression for the whole output of "go"
};

TEST(BookAnswer, PrintsBestmoveAndTheBooksReplyAtOnce) {
    const BookCase cases[] = {
        {"",
         "bestmove (d2d4 ponder (d7d5|g8f6)|e2e4 ponder (c7c5|e7e5)|g1f3 ponder (d7d5|g8f6|g7g6|c7c5|e7e6|c7c6)"
         "|c2c4 ponder (g8f6|c7c5|e7e6|e7e5|c7c6)|g2g3 ponder (d7d5|g8f6|g7g6|e7e5))\n"},
        {"e2e4 e7e5 g1f3 b8c6 f1b5", "bestmove a7a6\n"},
        {"e2e4 c7c5 g1f3", "bestmove (d7d6 ponder (d2d4|f1b5)|b8c6)\n"},
        {"d2d4 d7d5", "bestmove c2c4 ponder (e7e6|e7e5)\n"},
        {"e2e4 d7d5", "bestmove (e4d5|e4e5)\n"},
    };
    for (const BookCase& c : cases) {
        for (int repeat = 0; repeat < 3; ++repeat) {
            std::string position = std::string("position startpos") + (*c.moves ? " moves " : "") + c.moves;
            auto run = run_engine(std::string(BOOK_ON) + position + "\ngo wtime 1000\n");
            std::string out = after_banner(run.output);
            EXPECT_TRUE(std::regex_match(out, std::regex(c.answer))) << c.moves << ": " << out;
            EXPECT_EQ(run.status, 0);
        }
    }
}

// The book answers whatever the search limits, and only while it is on and
// at most ten plies have been played.
TEST(BookAnswer, AnswersOnlyWhileOnAndEarly) {
    const std::string shuffle = "g1f3 g8f6 f3g1 f6g8 ";
    // Ply 10 is answered; the reply would be at ply 11, so there is none.
    auto early = run_engine(std::string(BOOK_ON) + "position startpos moves " + shuffle + shuffle + "e2e4 c7c5\ngo depth 20\n");
    EXPECT_EQ(after_banner(early.output), "bestmove g1f3\n");

    EngineProcess late;
    late.send(std::string(BOOK_ON) + "position startpos moves " + shuffle + shuffle + "g1f3 g8f6 f3g1 f6g8\ngo depth 2\n");
    auto lines = late.read_until("bestmove");
    EXPECT_EQ(lines[lines.size() - 2].rfind("info depth 2 ", 0), 0u) << lines[lines.size() - 2];

    EngineProcess off;
    off.send(std::string(BOOK_ON) + "setoption name OwnBook value false\nposition startpos\ngo depth 2\n");
    lines = off.read_until("bestmove");
    EXPECT_EQ(lines[lines.size() - 2].rfind("info depth 2 ", 0), 0u) << lines[lines.size() - 2];
}

// After the answer the position is the one from before, attack maps included:
// the move ordering lists the same moves with the same values.
TEST(BookAnswer, LeavesThePositionAsItWas) {
    const std::string setup = "position startpos moves e2e4 c7c5\n";
    const std::string look = "d\nmoveorder\nisready\n";
    auto plain = run_engine(setup + look);
    auto booked = run_engine(std::string(BOOK_ON) + setup + "go\n" + look);
    std::string out = after_banner(booked.output);
    std::smatch answer;
    ASSERT_TRUE(std::regex_search(out, answer, std::regex("^bestmove g1f3 ponder (d7d6|b8c6)\n"))) << out;
    EXPECT_EQ(out.substr(answer.length(0)), after_banner(plain.output));
}

// "go ponder" and "go infinite" answer only on "ponderhit" or "stop", also
// from the book; a new "go" first gives the held answer.
TEST(BookAnswer, WaitsForPonderhitOrStopWhenPonderingOrAnalysing) {
    struct Case {
        const char* go;
        const char* release;
    };
    const Case cases[] = {{"go ponder wtime 1000 btime 1000", "ponderhit"},
                          {"go ponder wtime 1000 btime 1000", "stop"},
                          {"go infinite", "stop"},
                          {"go infinite", "go depth 1"}};
    for (const Case& c : cases) {
        EngineProcess engine;
        engine.send(std::string(BOOK_ON) + "setoption name Ponder value true\n");
        engine.send_line("position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5");
        engine.send_line(c.go);
        engine.send_line("isready");
        auto before = engine.read_until("readyok");
        EXPECT_EQ(before.back(), "readyok");
        EXPECT_NE(before[before.size() - 2].rfind("bestmove", 0), 0u) << c.go;
        engine.send_line(c.release);
        engine.send_line("isready");
        auto after = engine.read_until("readyok");
        ASSERT_GE(after.size(), 2u);
        EXPECT_EQ(after[0], "bestmove a7a6") << c.go << " / " << c.release;
        engine.send_line("stop");
        engine.send_line("isready");
        auto rest = engine.read_until("readyok");
        EXPECT_EQ(rest.size(), 1u) << c.go << " / " << c.release << ": " << rest[0];  // answered once only
    }
}

}  // namespace
