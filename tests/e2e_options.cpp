// SPDX-License-Identifier: GPL-3.0-or-later
// "setoption" and "ucinewgame" through the built binary: option names, the
// setters' range messages, and what a new game leaves alone.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_process.h"
#include "support/engine_texts.h"

using engine_test::after_banner;
using engine_test::run_engine;

namespace {

// Runs the built engine on option commands and compares its text and exit status with what is
// expected. The tables of cases go through one helper that starts a fresh process for each row, so
// a value set in one row cannot leak into the next. The later tests look at effects instead of
// messages: a large overhead cuts a timed search short, the fill report gives the new table's
// size, and a new game empties the table. Where one process serves several commands, the test
// reads up to a known last line before it sends commands that depend on that reply.
struct OptionCase {
    const char* line;
    const char* output;  // everything after the banner
    // 0 when the engine reads on to the end of its input, 1 when a setter's message ends it.
    int status;
};

// Takes a half-open range of rows. The "isready" added after each command is the probe: "readyok"
// in the output means the engine read on, its absence that the command ended the program. The
// checks do not abort, so one bad row does not hide those after it.
void expect_runs(const OptionCase* begin, const OptionCase* end) {
    for (const OptionCase* c = begin; c != end; ++c) {
        auto run = run_engine(std::string(c->line) + "\nisready\n");
        EXPECT_EQ(after_banner(run.output), c->output) << c->line;
        EXPECT_EQ(run.status, c->status) << c->line;
    }
}

TEST(SetOption, UnknownNamesAndWrongFormsAreUnknownOrIgnored) {
    // Two outcomes are pinned. A name that does not match, a missing "value" or surplus words
    // after the value give a message that quotes just the first word of the name, so "Move
    // Overheads" is reported as 'Move'. A known name with nothing after "value", a misspelt "name"
    // and the bare command are passed over in silence.
    const OptionCase cases[] = {
        {"setoption name Thread value 4", "unknown option 'Thread'\nreadyok\n", 0},
        {"setoption name Move Overhead 100", "unknown option 'Move'\nreadyok\n", 0},
        {"setoption name Move Overheads value 100", "unknown option 'Move'\nreadyok\n", 0},
        {"setoption name Move Overhead value 100 ms", "unknown option 'Move'\nreadyok\n", 0},
        {"setoption name UCI_Elo value 1500 x y", "unknown option 'UCI_Elo'\nreadyok\n", 0},
        {"setoption name Hash value", "readyok\n", 0},
        {"setoption nam Hash value 64", "readyok\n", 0},
        {"setoption", "readyok\n", 0},
    };
    expect_runs(std::begin(cases), std::end(cases));
}

TEST(SetOption, ValuesInRangeAreAccepted) {
    // Accepting a value prints nothing, so "readyok" alone is the whole reply. Both ends of the
    // Contempt, Move Overhead, Threads, MultiPV and UCI_Elo ranges are here; for Hash it is the
    // lower end, 1. "Clear Hash" takes no value and works with or without the word "value".
    const OptionCase cases[] = {
        {"setoption name Hash value 1", "readyok\n", 0},
        {"setoption name Hash value 64", "readyok\n", 0},
        {"setoption name Contempt value 250", "readyok\n", 0},
        {"setoption name Contempt value -250", "readyok\n", 0},
        {"setoption name Move Overhead value 0", "readyok\n", 0},
        {"setoption name Move Overhead value 50000", "readyok\n", 0},
        {"setoption name Ponder value true", "readyok\n", 0},
        {"setoption name OwnBook value true", "readyok\n", 0},
        {"setoption name OwnBook value false", "readyok\n", 0},
        // names and check values without regard to case
        {"setoption name hash value 64", "readyok\n", 0},
        {"setoption name CONTEMPT value 250", "readyok\n", 0},
        {"setoption name move overhead value 100", "readyok\n", 0},
        {"setoption name ownbook value TRUE", "readyok\n", 0},
        {"setoption name Threads value 1", "readyok\n", 0},
        {"setoption name Threads value 256", "readyok\n", 0},
        {"setoption name threads value 2", "readyok\n", 0},
        {"setoption name MultiPV value 256", "readyok\n", 0},
        {"setoption name multipv value 1", "readyok\n", 0},
        {"setoption name Clear Hash", "readyok\n", 0},
        {"setoption name clear hash value", "readyok\n", 0},
        {"setoption name UCI_LimitStrength value true", "readyok\n", 0},
        {"setoption name UCI_Elo value 1350", "readyok\n", 0},
        {"setoption name uci_elo value 2000", "readyok\n", 0},
    };
    expect_runs(std::begin(cases), std::end(cases));
}

TEST(SetOption, OutOfRangeValuesEndTheProgramWithTheSettersMessage) {
    // No row expects "readyok", since the program ends before it reads the probe. The long numbers
    // are picked so that cutting them to 32 bits would give a legal value: 4294967424 is 2^32 +
    // 128 and would pass as 128, -4294967232 would pass as 64, and 4294967396 as 100. The message
    // repeats the value as typed, and a word such as "many" counts as too small.
    const OptionCase cases[] = {
        {"setoption name Hash value 0", "hash size was too small 0 vs min 1\n", 1},
        {"setoption name Hash value -1", "hash size was too small -1 vs min 1\n", 1},
        {"setoption name Hash value 32767", "hash size was too big 32767 vs max 32766\n", 1},
        {"setoption name Hash value many", "hash size was too small many vs min 1\n", 1},
        // read whole: none of these wraps into the range
        {"setoption name Hash value 4294967424", "hash size was too big 4294967424 vs max 32766\n", 1},
        {"setoption name Hash value 99999999999999999999999", "hash size was too big 99999999999999999999999 vs max 32766\n", 1},
        {"setoption name Hash value -4294967232", "hash size was too small -4294967232 vs min 1\n", 1},
        {"setoption name Contempt value 4294967296", "contempt was too big 4294967296 vs max 250\n", 1},
        {"setoption name Move Overhead value 4294967396", "overhead was too big 4294967396 vs max 50000\n", 1},
        {"setoption name Contempt value 251", "contempt was too big 251 vs max 250\n", 1},
        {"setoption name Contempt value -251", "contempt was too small -251 vs min -250\n", 1},
        {"setoption name Move Overhead value 50001", "overhead was too big 50001 vs max 50000\n", 1},
        {"setoption name Move Overhead value -1", "overhead was too small -1 vs min 0\n", 1},
        {"setoption name Threads value 0", "thread count was too small 0 vs min 1\n", 1},
        {"setoption name Threads value 257", "thread count was too big 257 vs max 256\n", 1},
        {"setoption name Threads value all", "thread count was too small all vs min 1\n", 1},
        {"setoption name MultiPV value 0", "multipv was too small 0 vs min 1\n", 1},
        {"setoption name MultiPV value 257", "multipv was too big 257 vs max 256\n", 1},
        {"setoption name UCI_Elo value 1349", "elo was too small 1349 vs min 1350\n", 1},
        {"setoption name UCI_Elo value 2001", "elo was too big 2001 vs max 2000\n", 1},
    };
    expect_runs(std::begin(cases), std::end(cases));
}

// An overhead as large as the clock leaves no budget: the short depth-3 search.
TEST(SetOption, MoveOverheadComesOffTheBudget) {
    engine_test::EngineProcess engine;
    // 50000 is the largest overhead the option accepts.
    engine.send_line("setoption name Move Overhead value 50000");
    engine.send_line("position startpos");
    engine.send_line("go wtime 60000 btime 60000");
    auto search = engine.read_until("bestmove");
    ASSERT_GE(search.size(), 2u);
    // The line before "bestmove" is the last iteration's report. The size is asserted first
    // because the subtraction is unsigned and would wrap on a shorter list. The space after the 3
    // keeps a depth such as 30 from matching.
    EXPECT_EQ(search[search.size() - 2].rfind("info depth 3 ", 0), 0u) << search[search.size() - 2];
}

// "hash" sets Hash: the fill report shows the new table's size.
TEST(SetOption, NamesAreMatchedWithoutRegardToCase) {
    for (const char* name : {"Hash", "hash", "HASH"}) {
        auto run = run_engine(std::string("setoption name ") + name + " value 2\ntt status\nisready\n");
        // Size 2 gives 131072 entries, twice the 65536 that size 1 gives in the next test. Only
        // the start of the output is compared, as more report lines follow.
        EXPECT_EQ(after_banner(run.output).rfind("entries = 0/131072 (0%)\n", 0), 0u) << name << run.output;
    }
}

TEST(NewGame, EmptiesTheTableAndKeepsPositionAndOptions) {
    engine_test::EngineProcess engine;
    engine.send_line("setoption name Hash value 1");
    engine.send_line("setoption name Move Overhead value 50000");
    engine.send_line("position startpos moves e2e4 e7e5");
    engine.send_line("go depth 4");
    engine.read_until("bestmove");
    // The table report and the diagram are flushed by the "readyok" after them.
    engine.send_line("tt status");
    engine.send_line("isready");
    // Index 0 is the report's first line, because the read up to "bestmove" has already taken
    // everything before it. This check shows that the search did fill the table, without which the
    // later zero would prove nothing.
    EXPECT_NE(engine.read_until("readyok")[0], "entries = 0/65536 (0%)");
    engine.send_line("ucinewgame");
    engine.send_line("tt status");
    engine.send_line("isready");
    // The count falls to 0 while the size stays 65536, so the Hash setting outlives the new game.
    EXPECT_EQ(engine.read_until("readyok")[0], "entries = 0/65536 (0%)");
    engine.send_line("d");
    engine.send_line("isready");
    auto diagram = engine.read_until("readyok");
    ASSERT_GE(diagram.size(), 2u);
    // The "fen: " line closes the diagram and so stands just before "readyok".
    EXPECT_EQ(diagram[diagram.size() - 2], "fen: rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0");
    // The overhead still leaves no budget.
    engine.send_line("go wtime 60000 btime 60000");
    auto search = engine.read_until("bestmove");
    // With too few lines this is an empty string, which fails the check below instead of indexing
    // out of bounds.
    std::string last_info = search.size() >= 2 ? search[search.size() - 2] : "";
    EXPECT_EQ(last_info.rfind("info depth 3 ", 0), 0u) << last_info;
    engine.send_line("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

}  // namespace
