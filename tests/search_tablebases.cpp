// SPDX-License-Identifier: GPL-3.0-or-later
// The tablebase module against the Fathom library's own probes: loading and
// counting the tables, the WDL of a table of positions (the expected values
// are the library's tb_probe_wdl of each position, taken through its
// bitboards apart from the engine), the positions it must refuse, and the
// root ranking's moves against the outcome and distance of the position
// after each move, probed on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/tables.h"
#include "search/tablebases.h"
#include "support/syzygy.h"

namespace {

class Tablebases : public ::testing::Test {
protected:
    void SetUp() override {
        SYZYGY_REQUIRE_TABLES();
        oracle_build_tables();
        tablebases_set_rule50(true);
        tablebases_set_probe_limit(7);
        ASSERT_EQ(tablebases_load(syzygy_test::TABLES.c_str()).largest, 4);
    }
    void TearDown() override {
        tablebases_set_rule50(true);
        tablebases_release();
    }
};

TEST(TablebaseLoading, CountsTheTablesOfEveryFolderOnceAndReleasesThem) {
    SYZYGY_REQUIRE_TABLES();
    oracle_build_tables();
    struct Case {
        std::string paths;
        int tables, largest;
    };
    const std::string dir = syzygy_test::TABLES;
    const Case cases[] = {
        {dir, 35, 4},
        {dir + "/", 35, 4},
        {dir + ":" + dir, 35, 4},
        {"/nonexistent/folder:" + dir, 35, 4},
        {"/nonexistent/folder", 0, 0},
        {VELTRANE_SOURCE_DIR "/tests/data", 0, 0},  // files, but no table among them
        {"", 0, 0},
    };
    const Board krk = parsing_from_fen("8/8/8/4k3/8/8/8/KR6 w - - 0 1");
    for (const Case& c : cases) {
        ASSERT_EQ(tablebases_load(dir.c_str()).tables, 35);  // each load first releases these
        const TablebaseLoad load = tablebases_load(c.paths.c_str());
        EXPECT_EQ(load.tables, c.tables) << c.paths;
        EXPECT_EQ(load.largest, c.largest) << c.paths;
        EXPECT_EQ(tablebases_largest(), c.largest) << c.paths;
        EXPECT_EQ(tablebases_probe_wdl(krk), c.largest > 0 ? TABLEBASE_WIN : TABLEBASE_FAILED) << c.paths;
    }
    tablebases_release();
    EXPECT_EQ(tablebases_probe_wdl(krk), TABLEBASE_FAILED);
}

TEST_F(Tablebases, WdlIsTheLibrarysForEachPosition) {
    struct Case {
        const char* fen;
        TablebaseWdl wdl;
    };
    const Case cases[] = {
        {"8/8/8/4k3/8/8/8/KR6 w - - 0 1", TABLEBASE_WIN},
        {"8/8/8/4k3/8/8/8/KR6 b - - 0 1", TABLEBASE_LOSS},
        {"8/8/8/4K3/8/8/8/kr6 w - - 0 1", TABLEBASE_LOSS},
        {"8/8/8/4K3/8/8/8/kr6 b - - 0 1", TABLEBASE_WIN},
        {"8/8/8/4k3/8/8/8/KB6 w - - 0 1", TABLEBASE_DRAW},
        {"8/5N2/8/2k5/K7/8/3B4/8 w - - 0 1", TABLEBASE_WIN},
        {"8/2Q5/8/8/6k1/5n2/8/3K4 w - - 0 1", TABLEBASE_WIN},
        {"4K3/8/3k4/2n5/8/1R6/8/8 b - - 0 1", TABLEBASE_DRAW},
        {"8/8/8/1p6/1B6/2K5/8/k7 w - - 0 1", TABLEBASE_DRAW},
        {"8/2P5/k7/8/8/1p6/8/K7 b - - 0 1", TABLEBASE_DRAW},
        {"4q3/8/7K/8/8/6k1/2Q5/8 w - - 0 1", TABLEBASE_DRAW},
        {"6k1/8/8/4P3/8/8/3K4/8 w - - 0 1", TABLEBASE_DRAW},
        // en passant decides: the capture wins (or saves) where nothing else does
        {"3K4/8/8/1Pp5/8/8/8/k7 w - c6 0 1", TABLEBASE_WIN},
        {"3K4/8/8/1Pp5/8/8/8/k7 w - - 0 1", TABLEBASE_DRAW},
        {"8/4k3/8/1pP5/8/8/7K/8 w - b6 0 1", TABLEBASE_DRAW},
        {"8/4k3/8/1pP5/8/8/7K/8 w - - 0 1", TABLEBASE_LOSS},
        // what the tables cannot answer
        {"8/8/8/4k3/8/8/8/4K2R w K - 0 1", TABLEBASE_FAILED},    // castling right
        {"8/8/8/4k3/8/8/8/4K2R w - - 0 1", TABLEBASE_WIN},       // the same without it
        {"8/8/8/4k3/8/8/8/KR6 w - - 5 1", TABLEBASE_FAILED},     // the counter is not zero
        {"R7/P4k2/8/8/8/8/r7/6K1 w - - 0 1", TABLEBASE_FAILED},  // five pieces
    };
    for (const Case& c : cases) EXPECT_EQ(tablebases_probe_wdl(parsing_from_fen(c.fen)), c.wdl) << c.fen;
}

TEST_F(Tablebases, HitsCountTheProbesThatAnswer) {
    tablebases_reset_hits();
    tablebases_probe_wdl(parsing_from_fen("8/8/8/4k3/8/8/8/KR6 w - - 0 1"));
    tablebases_probe_wdl(parsing_from_fen("8/8/8/4k3/8/8/8/KR6 w - - 5 1"));
    tablebases_probe_wdl(parsing_from_fen("8/8/8/4k3/8/8/8/KB6 b - - 0 1"));
    EXPECT_EQ(tablebases_hits(), 2u);
}

TEST_F(Tablebases, NodeProbesOnlyWithinTheSettings) {
    const Board fresh = parsing_from_fen("8/8/8/4k3/8/8/8/KR6 w - - 0 1");
    EXPECT_TRUE(tablebases_node_applies(fresh, 1));
    EXPECT_FALSE(tablebases_node_applies(parsing_from_fen("8/8/8/4k3/8/8/8/KR6 w - - 1 1"), 1));
    EXPECT_FALSE(tablebases_node_applies(parsing_from_fen("8/8/8/4k3/8/8/8/4K2R w K - 0 1"), 1));
    EXPECT_FALSE(tablebases_node_applies(parsing_from_fen("R7/P4k2/8/8/8/8/r7/6K1 w - - 0 1"), 1));
    tablebases_set_probe_limit(2);
    EXPECT_FALSE(tablebases_node_applies(fresh, 1));
    tablebases_set_probe_limit(3);
    EXPECT_TRUE(tablebases_node_applies(fresh, 1));
    tablebases_set_probe_depth(5);
    EXPECT_FALSE(tablebases_node_applies(fresh, 4));
    EXPECT_TRUE(tablebases_node_applies(fresh, 5));
    tablebases_set_probe_depth(1);
    tablebases_set_probe_limit(0);
    EXPECT_FALSE(tablebases_node_applies(fresh, 1));
    tablebases_set_probe_limit(7);
}

// What a root move leads to, from the mover's view, by the position after it
// probed on its own: the outcome, and the plies to the next capture, pawn
// move or mate (1 for a move that is one).
struct MoveOutcome {
    TablebaseWdl wdl;
    unsigned distance;
};

TablebaseWdl with_rule(unsigned wdl, bool rule50) {
    if (!rule50 && wdl == TB_CURSED_WIN) return TABLEBASE_WIN;
    if (!rule50 && wdl == TB_BLESSED_LOSS) return TABLEBASE_LOSS;
    return static_cast<TablebaseWdl>(wdl);
}

MoveOutcome outcome_after(Board& b, Move m, bool rule50) {
    makemove_makef(b, m);
    char fen[128];
    parsing_to_fen(b, fen);
    MoveEntry replies[MAX_MOVES];
    const bool no_reply = movegen_legal(b, replies) == 0;
    const bool zeroing = b.halfmove_clock == 0;
    makemove_takebackf(b, m);
    makemove_genmaps(b);
    unsigned results[TB_MAX_MOVES];
    const unsigned child = syzygy_test::library_root(fen, results);
    if (no_reply) return {child == TB_RESULT_CHECKMATE ? TABLEBASE_WIN : TABLEBASE_DRAW, 1};
    const TablebaseWdl theirs = with_rule(TB_GET_WDL(child), rule50);
    return {static_cast<TablebaseWdl>(TABLEBASE_WIN - theirs), zeroing ? 1 : TB_GET_DTZ(child) + 1};
}

// The moves a ranking must keep: those of the best outcome, and of them the
// quickest to zero the counter when winning, the slowest when losing.
std::vector<Move> expected_moves(Board& b, bool rule50, TablebaseWdl& best) {
    MoveEntry list[MAX_MOVES];
    const int n = movegen_legal(b, list);
    std::vector<MoveOutcome> outcomes;
    best = TABLEBASE_LOSS;
    for (int i = 0; i < n; ++i) {
        outcomes.push_back(outcome_after(b, entry_move(list[i]), rule50));
        best = std::max(best, outcomes.back().wdl);
    }
    unsigned wanted = best == TABLEBASE_WIN ? ~0u : 0u;
    for (const MoveOutcome& o : outcomes)
        if (o.wdl == best) wanted = best == TABLEBASE_WIN ? std::min(wanted, o.distance) : std::max(wanted, o.distance);
    std::vector<Move> moves;
    for (int i = 0; i < n; ++i) {
        const MoveOutcome& o = outcomes[static_cast<std::size_t>(i)];
        if (o.wdl == best && ((best != TABLEBASE_WIN && best != TABLEBASE_LOSS) || o.distance == wanted))
            moves.push_back(entry_move(list[i]));
    }
    return moves;
}

TEST_F(Tablebases, RootKeepsTheMovesOfTheBestOutcome) {
    const char* fens[] = {
        "8/8/8/4k3/8/8/8/KR6 w - - 0 1",      // won
        "8/8/8/4k3/8/8/8/KR6 b - - 0 1",      // lost: the longest resistance
        "1K6/8/3r4/2k5/8/8/6Q1/8 w - - 0 1",  // won, a capture among the winning moves
        "8/8/8/K7/3B4/8/2k1p3/8 w - - 0 1",   // drawn by one move of eighteen
        "8/8/8/1p6/1B6/2K5/8/k7 w - - 0 1",   // drawn
        "3K4/8/8/1Pp5/8/8/8/k7 w - c6 0 1",   // won by the en passant capture alone
        "8/K2R4/8/8/8/8/5k2/8 w - - 90 1",    // won, but not before the counter runs out
        "8/K2R4/8/8/8/8/5k2/8 b - - 99 1",    // lost, but saved by the counter
        "k7/8/1K6/8/8/8/8/7R w - - 0 1",      // mate in one
    };
    for (const bool rule50 : {true, false}) {
        tablebases_set_rule50(rule50);
        for (const char* fen : fens) {
            Board b = parsing_from_fen(fen);
            TablebaseWdl best;
            std::vector<Move> expected = expected_moves(b, rule50, best);
            MoveEntry list[MAX_MOVES];
            int count = movegen_legal(b, list);
            Move moves[MAX_MOVES];
            for (int i = 0; i < count; ++i) moves[i] = entry_move(list[i]);
            EXPECT_EQ(tablebases_rank_root(b, moves, count), best) << fen << " rule " << rule50;
            std::vector<Move> kept(moves, moves + count);
            std::sort(kept.begin(), kept.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(kept, expected) << fen << " rule " << rule50;
        }
    }
}

TEST_F(Tablebases, RootRankingKeepsOnlyTheMovesItIsGivenAndRefusesWhatTheTablesCannotAnswer) {
    // "searchmoves" of a won root: the best of the moves given
    Board b = parsing_from_fen("8/8/8/4k3/8/8/8/KR6 w - - 0 1");
    Move given[] = {parsing_move_in_position(b, parsing_move_from_uci("b1b8")),
                    parsing_move_in_position(b, parsing_move_from_uci("a1a2"))};
    int count = 2;
    EXPECT_EQ(tablebases_rank_root(b, given, count), TABLEBASE_WIN);
    EXPECT_GE(count, 1);
    for (const char* fen : {"8/8/8/4k3/8/8/8/4K2R w K - 0 1", "R7/P4k2/8/8/8/8/r7/6K1 w - - 0 1"}) {
        Board other = parsing_from_fen(fen);
        MoveEntry list[MAX_MOVES];
        int n = movegen_legal(other, list);
        const int before = n;
        Move moves[MAX_MOVES];
        for (int i = 0; i < n; ++i) moves[i] = entry_move(list[i]);
        EXPECT_FALSE(tablebases_root_applies(other)) << fen;
        EXPECT_EQ(tablebases_rank_root(other, moves, n), TABLEBASE_FAILED) << fen;
        EXPECT_EQ(n, before) << fen;
    }
}

}  // namespace
