// SPDX-License-Identifier: GPL-3.0-or-later
// Perft: leaf counts of known positions and the verbose report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "board/notation.h"
#include "board/perft.h"
#include "board/tables.h"
#include "board/types.h"
#include "support/perft_table.h"

namespace {

// Compares leaf counts with known totals through two entry points: perft, which can also print a
// line per root move, and perft_templ, which takes the side to move as a template argument. The
// tests cover table rows, positions without moves, the state of the board afterwards and the exact
// shape of the printed report. The shared tables are built once, before the first test of the
// suite.
struct Perft : ::testing::Test {
    static void SetUpTestSuite() { oracle_build_tables(); }
};

std::int64_t count(const char* fen, int depth) { return perft(parsing_from_fen(fen), depth, false); }

// Every row of the perft table up to the depths that stay quick; the full
// table runs in the slow tests.
TEST_F(Perft, TableCountsAtModerateDepths) {
    int checked = 0;
    for (const auto& row : perft_table::ROWS) {
        // expected[depth - 1] holds the count for that depth, and the first entry that is not
        // positive ends the row. A count above three million ends it too, so deeper entries are
        // not tried.
        for (int depth = 1; row.expected[depth - 1] > 0; ++depth) {
            if (row.expected[depth - 1] > 3000000) break;
            Board board = parsing_from_fen(row.fen);
            // The template argument has to match the side to move in the FEN, so it is chosen at
            // run time.
            const std::int64_t nodes =
                board.side_to_move == WHITE ? perft_templ<WHITE>(board, depth) : perft_templ<BLACK>(board, depth);
            EXPECT_EQ(nodes, row.expected[depth - 1]) << row.label << " depth " << depth;
            ++checked;
        }
    }
    // Guards against a table or limit that would let the loops pass with hardly any comparisons.
    EXPECT_GT(checked, 120);
}

TEST_F(Perft, MateStalemateAndDepthZero) {
    const char* mated = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
    const char* stalemated = "7k/5Q2/6K1/8/8/8/8/8 b - -";
    for (int depth = 1; depth <= 3; ++depth) {
        EXPECT_EQ(count(mated, depth), 0);
        EXPECT_EQ(count(stalemated, depth), 0);
    }
    // At depth 0 the position itself is the single leaf, even when it has no legal moves; from
    // depth 1 on, the same positions count 0.
    EXPECT_EQ(count(mated, 0), 1);
    EXPECT_EQ(count(stalemated, 0), 1);
}

TEST_F(Perft, LeavesTheBoardUnchanged) {
    Board board = parsing_from_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
    Board before = board;
    EXPECT_EQ(perft(board, 3, false), 97862);
    // Compares every byte of the struct, a stricter check than the one for perft_templ below,
    // which looks at the ply, the hash at that ply and the squares.
    EXPECT_EQ(std::memcmp(&before, &board, sizeof board), 0);
    Board worked = board;
    EXPECT_EQ(perft_templ<WHITE>(worked, 3), 97862);
    EXPECT_EQ(worked.ply, board.ply);
    EXPECT_EQ(worked.history[worked.ply].hash, board.history[board.ply].hash);
    EXPECT_EQ(std::memcmp(worked.squares, board.squares, sizeof board.squares), 0);
}

std::string report(const char* fen, int depth) {
    Board board = parsing_from_fen(fen);
    ::testing::internal::CaptureStdout();
    perft(board, depth, true);
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

TEST_F(Perft, VerboseReport) {
    const std::string start = report("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1);
    // The timing part is optional here because a depth 1 run is so short; the depth 4 report below
    // must have it.
    const std::regex total_line("total = 20( \\(time = [0-9]+\\.[0-9]{3}s mps = [0-9]+\\))?\n");
    const std::string moves =
        "a2a4 = 1\nb2b4 = 1\nc2c4 = 1\nd2d4 = 1\ne2e4 = 1\nf2f4 = 1\ng2g4 = 1\nh2h4 = 1\n"
        "a2a3 = 1\nb2b3 = 1\nc2c3 = 1\nd2d3 = 1\ne2e3 = 1\nf2f3 = 1\ng2g3 = 1\nh2h3 = 1\n"
        "b1a3 = 1\nb1c3 = 1\ng1f3 = 1\ng1h3 = 1\n";
    // An assertion that stops the test, because the next substr would throw on a report shorter
    // than the move list.
    ASSERT_EQ(start.substr(0, moves.size()), moves);
    EXPECT_TRUE(std::regex_match(start.substr(moves.size()), total_line)) << start;

    const std::string promotions = report("1r2k3/P7/8/8/8/8/8/4K3 w - -", 2);
    // Root moves are listed in generation order, so captures on b8 come before pushes to a8, each
    // as queen, knight, rook, bishop.
    EXPECT_TRUE(std::regex_search(promotions, std::regex("^a7b8q = [0-9]+\na7b8n = [0-9]+\na7b8r = [0-9]+\na7b8b = [0-9]+\n"
                                                         "a7a8q = [0-9]+\na7a8n = [0-9]+\na7a8r = [0-9]+\na7a8b = [0-9]+\n")))
        << promotions;

    const std::string deep = report("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 4);
    EXPECT_TRUE(std::regex_search(deep, std::regex("\ntotal = 4085603 \\(time = [0-9]+\\.[0-9]{3}s mps = [0-9]+\\)\n$")))
        << deep.substr(deep.size() - 80);
    EXPECT_NE(deep.find("e1g1 = "), std::string::npos);

    // With no depth or no legal move there are no move lines, and the total stands without timing.
    EXPECT_EQ(report("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0), "total = 1\n");
    EXPECT_EQ(report("7k/5Q2/6K1/8/8/8/8/8 b - -", 2), "total = 0\n");
}

}  // namespace
