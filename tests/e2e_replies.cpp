// SPDX-License-Identifier: GPL-3.0-or-later
// Every command's reply reaches the controller when the command is done, and
// in whole lines, also while a search prints beside it. Driven as a GUI
// drives the engine: input kept open, one command at a time, its reply
// awaited with a one-second limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_process.h"

using engine_test::EngineProcess;

namespace {

constexpr int REPLY_MS = 1000;

bool starts_with(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

struct Reply {
    const char* command;
    const char* last_line;  // the prefix of the reply's last line
    int lines = 0;          // or: the number of lines of the reply, when no prefix marks its end
};

// The commands of the README's tables that answer, one after the other in one
// process; each reply must be complete within a second of its command.
TEST(Replies, EveryCommandIsAnsweredAtOnce) {
    const Reply replies[] = {
        {"uci", "uciok"},
        {"isready", "readyok"},
        {"setoption name NoSuchOption value 1", "unknown option 'NoSuchOption'"},
        {"position startpos moves e2e4", nullptr, 0},
        {"d", "fen: "},
        {"pf rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -", nullptr, 0},
        {"eval", "static cp eval white = "},
        {"perft 3", "total = "},
        {"moveorder", nullptr, 29},  // the legal moves after 1.e4 e5
        {"go depth 5", "bestmove "},
        {"info", "info nodes "},
        {"tt", "ttkey = "},
        {"tt status", "average age = "},
        {"tt print 3", nullptr, 3},
        {"tt row", nullptr, 11},
        {"do", nullptr, 0},
        {"do b8c6", nullptr, 0},
        {"ucinewgame", nullptr, 0},
        {"test e", "EVAL TESTS "},
        {"go infinite", nullptr, 0},
        {"stop", "bestmove "},
        {"go ponder wtime 2000 btime 2000", nullptr, 0},
        {"ponderhit", "bestmove "},
        {"test", nullptr, 0},
    };
    EngineProcess engine;
    for (int i = 0; i < 5; ++i) {  // the banner
        std::string line;
        ASSERT_TRUE(engine.read_line(line, REPLY_MS));
    }
    for (const Reply& r : replies) {
        engine.send_line(r.command);
        if (r.last_line != nullptr) {
            std::vector<std::string> lines;
            EXPECT_NO_THROW(lines = engine.read_until(r.last_line, REPLY_MS)) << r.command;
            for (const auto& line : lines)
                EXPECT_FALSE(starts_with(line, "bestmove") && !starts_with(r.last_line, "bestmove")) << r.command;
        } else {
            for (int n = 0; n < r.lines; ++n) {
                std::string line;
                EXPECT_TRUE(engine.read_line(line, REPLY_MS)) << r.command << ": line " << n + 1;
            }
        }
    }
    // Long commands print their lines as they come: the first at once.
    for (const char* long_command : {"perft 6", "test s 1", "test p"}) {
        EngineProcess fresh;
        fresh.send_line(long_command);
        std::string line;
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(fresh.read_line(line, REPLY_MS)) << long_command << ": line " << i + 1;
    }
    engine.send_line("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
}

// Whether a line is one a controller can read: every "info" and "bestmove"
// stands at the start of a line of its own.
void expect_whole(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        for (const char* word : {"bestmove", "info "}) {
            const auto at = line.find(word);
            EXPECT_TRUE(at == std::string::npos || at == 0) << "a search line inside another: " << line;
        }
    }
}

// The developer commands print while a search runs beside them (its
// root-move announcements come many a second): no line of either lands
// inside a line of the other.
TEST(Replies, LinesStayWholeWhileASearchPrints) {
    EngineProcess engine;
    engine.send_line("go infinite");
    // wait for the root-move announcements of the deeper iterations
    std::vector<std::string> lines;
    for (std::string line; line.find(" currmove ") == std::string::npos;) {
        ASSERT_TRUE(engine.read_line(line, 60000));
        lines.push_back(line);
    }
    std::string burst;
    for (int i = 0; i < 300; ++i) burst += "perft 2\neval\ntest e\nmoveorder\nd\ninfo\n";
    engine.send(burst);
    engine.send_line("isready");
    auto replies = engine.read_until("readyok", 60000);
    lines.insert(lines.end(), replies.begin(), replies.end());
    engine.send_line("stop");
    auto rest = engine.read_until("bestmove", 10000);
    lines.insert(lines.end(), rest.begin(), rest.end());
    expect_whole(lines);
    int answers = 0;
    for (const auto& line : lines) answers += starts_with(line, "bestmove") ? 1 : 0;
    EXPECT_EQ(answers, 1);
}

}  // namespace
