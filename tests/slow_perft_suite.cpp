// SPDX-License-Identifier: GPL-3.0-or-later
// The full perft table, through the engine's "test p" command, and a count
// beyond the range of 32 bits.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "board/notation.h"
#include "board/perft.h"
#include "board/tables.h"
#include "board/types.h"
#include "support/engine_process.h"
#include "support/perft_table.h"

namespace {

// Checks perft from two sides: one test runs the engine as a child process and matches its printed
// report line by line against the shared table, the other calls perft directly in this process.
// The report is read strictly in order, so an extra or missing line shifts every later comparison.
TEST(PerftSuite, EveryCheckOfTheTablePasses) {
    auto run = engine_test::run_engine("test p\nquit\n", {}, 600000);
    ASSERT_EQ(run.status, 0);
    const std::string& out = run.output;
    auto at = out.find("running perft suite 1 ...\n");
    ASSERT_NE(at, std::string::npos) << out;
    // The marker is 26 characters long with its newline, so the stream starts at the first row's
    // heading.
    std::istringstream lines(out.substr(at + 26));
    std::string line;
    const std::regex time_line("-> time = [0-9]+\\.[0-9]{3}s");
    int checks = 0;
    for (const auto& row : perft_table::ROWS) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, std::string("perft '") + row.label + "' " + row.fen + " ");
        // Depth d is stored at index d - 1, and the first entry that is not positive ends the row.
        for (int depth = 1; row.expected[depth - 1] > 0; ++depth) {
            ASSERT_TRUE(std::getline(lines, line));
            const std::string count = std::to_string(row.expected[depth - 1]);
            EXPECT_EQ(line, "  (" + std::to_string(depth) + ") " + count + " / " + count + " ok") << row.label;
            ++checks;
        }
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_TRUE(std::regex_match(line, time_line)) << line;
    }
    // Counted from the table itself, so adding or dropping an expected depth means changing this
    // figure and the 183/183 below.
    EXPECT_EQ(checks, 183);
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_TRUE(std::regex_match(line, std::regex("-> total time = [0-9]+\\.[0-9]{3}s"))) << line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "all test ok 183/183 ");
}

TEST(PerftSuite, CountsBeyondThirtyTwoBits) {
    // The tables are built in this process before the position is read and counted; the engine run
    // above cannot do that for it.
    oracle_build_tables();
    Board start = parsing_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // The count exceeds 2147483647, the largest signed 32-bit value, so a counter of that type
    // could not hold it.
    EXPECT_EQ(perft(start, 7, false), 3195901860ll);
}

}  // namespace
