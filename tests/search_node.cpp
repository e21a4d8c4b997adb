// SPDX-License-Identifier: GPL-3.0-or-later
// The node search, the null move and the quiescence search at single nodes:
// draws, mates, table cut-offs, reverse futility, the stand pat and the
// capture filter; and the ordering keys and killers they order by.
#include <gtest/gtest.h>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/piece_values.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/types.h"
#include "eval/eval.h"
#include "search/search.h"

namespace {

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr const char* FOOLS_MATE = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
constexpr const char* QUEEN_UP = "4k3/8/8/8/8/8/8/3QK3 w - - 0 1";

class NodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        oracle_build_tables();
        transpositions_init();
        transpositions_set_hash_size(1);
        configured_contempt.store(0);
        async_is_stop_command_given.store(false);
    }
    void TearDown() override { configured_contempt.store(0); }
    static std::uint64_t key_of(const Board& b) { return b.history[b.ply].hash; }
    SearchThread thread;  // no killers, no nodes
};

TEST_F(NodeTest, FiftyMoveDrawIsReturnedWithoutProbingTheTable) {
    Board b = parsing_from_fen("4k3/8/8/8/8/8/8/4K2R w - - 100 80");
    transpositions_put(key_of(b), 10, 55, 0, EXACT);
    transpositions_maintenance();  // age 11: a probe would raise it
    thread.nodes.store(0);
    EXPECT_EQ((search_node<WHITE, true>(thread, b, 4, -100, 100)), 0);
    EXPECT_EQ(thread.nodes.load(), 1u);
    testing::internal::CaptureStdout();
    transpositions_status();  // reads the age without raising it
    EXPECT_NE(testing::internal::GetCapturedStdout().find("average age = 11\n"), std::string::npos);
}

TEST_F(NodeTest, DrawScoreCarriesContemptScaledByPhaseAndSignedByRootColour) {
    configured_contempt.store(30);
    struct Case {
        const char* fen;
        color root;
        int expected;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 100 1", WHITE, -30},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 100 1", BLACK, 30},
        {"2bqk1n1/pppppppp/8/8/8/8/PPPPPPPP/2BQK1N1 w - - 100 1", WHITE, -15},  // phase 12
        {"2bqk1n1/pppppppp/8/8/8/8/PPPPPPPP/2BQK1N1 b - - 100 1", WHITE, 15},
    };
    for (const Case& c : cases) {
        Board b = parsing_from_fen(c.fen);
        b.root_color = c.root;
        int score = b.side_to_move == WHITE ? search_node<WHITE, true>(thread, b, 3, -500, 500)
                                            : search_node<BLACK, true>(thread, b, 3, -500, 500);
        EXPECT_EQ(score, c.expected) << c.fen;
    }
}

TEST_F(NodeTest, PositionRepeatedFourPliesEarlierIsADraw) {
    configured_contempt.store(30);
    Board b = parsing_from_fen(START);
    for (const char* text : {"g1f3", "g8f6", "f3g1", "f6g8"}) makemove_makef(b, parsing_move_from_uci(text));
    EXPECT_EQ((search_node<WHITE, true>(thread, b, 3, -500, 500)), -30);
}

// The kings walk once round a ring of eight squares each, so the position
// after sixteen plies is the start again and no earlier one repeats it.
TEST_F(NodeTest, PositionRepeatedSixteenPliesEarlierIsADraw) {
    configured_contempt.store(240);  // phase 4 (two rooks): a draw scores -40 for the root side
    const char* fen = "r2k4/8/8/8/8/8/3K4/7R w - - 0 1";
    Board b = parsing_from_fen(fen);
    for (const char* text : {"d2d3", "d8d7", "d3d4", "d7d6", "d4e4", "d6e6", "e4f4", "e6f6", "f4f3", "f6f7", "f3f2", "f7f8",
                             "f2e2", "f8e8", "e2d2", "e8d8"})
        makemove_makef(b, parsing_move_from_uci(text));
    b.root_color = WHITE;
    ASSERT_EQ(key_of(b), key_of(parsing_from_fen(fen)));
    EXPECT_EQ((search_node<WHITE, true>(thread, b, 3, -500, 500)), -40);
    Board fresh = parsing_from_fen(fen);  // the same position without its past is searched
    fresh.root_color = WHITE;
    EXPECT_NE((search_node<WHITE, true>(thread, fresh, 3, -500, 500)), -40);
}

TEST_F(NodeTest, CheckmateScoresByRemainingDepthAndIsStored) {
    Board b = parsing_from_fen(FOOLS_MATE);
    EXPECT_EQ((search_node<WHITE, true>(thread, b, 3, -12345, 12345)), -10003);
    const TranspositionEntry& e = transpositions_get(key_of(b));
    EXPECT_EQ(e.score, -10003);
    EXPECT_EQ(e.depth, 3);
    EXPECT_EQ(e.bound, EXACT);
    EXPECT_EQ(e.move, NO_MOVE);
    // quiescence knows the mate without a depth
    EXPECT_EQ(quiesce<WHITE>(thread, b, 9, 100, 200), -9999);
}

TEST_F(NodeTest, TableCutOffsReturnTheBoundOrTheExactScore) {
    Board b = parsing_from_fen(QUEEN_UP);
    const std::uint64_t key = key_of(b);
    transpositions_put(key, 5, 500, 0, LOWER_BOUND);
    EXPECT_EQ((search_node<WHITE, true>(thread, b, 3, 0, 100)), 100);  // beta itself, not 500
    transpositions_put(key, 5, -500, 0, UPPER_BOUND);
    EXPECT_EQ((search_node<WHITE, true>(thread, b, 3, 0, 100)), 0);  // alpha itself
    transpositions_put(key, 5, 77, 0, EXACT);
    thread.nodes.store(0);
    EXPECT_EQ((search_node<WHITE, true>(thread, b, 3, 0, 100)), 77);
    EXPECT_EQ(thread.nodes.load(), 1u);
    // a shallower entry only lends its move
    transpositions_put(key, 2, 77, 0, EXACT);
    EXPECT_NE((search_node<WHITE, true>(thread, b, 3, 0, 100)), 77);
    // -32768 is never returned from the table
    transpositions_put(key, 5, -32768, 0, EXACT);
    EXPECT_NE((search_node<WHITE, true>(thread, b, 3, -12345, 12345)), -32768);
}

TEST_F(NodeTest, ReverseFutilityReturnsTheMarginedEvaluationAtDepthsOneAndTwo) {
    Board b = parsing_from_fen(QUEEN_UP);
    const int e = eval_evaluate(b);
    thread.nodes.store(0);
    EXPECT_EQ((search_node<WHITE, true>(thread, b, 2, static_cast<std::int16_t>(e - 601), static_cast<std::int16_t>(e - 600))),
              e - 510);
    EXPECT_EQ((search_node<WHITE, true>(thread, b, 1, static_cast<std::int16_t>(e - 401), static_cast<std::int16_t>(e - 400))),
              e - 320);
    EXPECT_EQ(thread.nodes.load(), 2u);  // no move was searched
}

TEST_F(NodeTest, QuiescenceStandsPatAndFiltersBadCaptures) {
    Board b = parsing_from_fen(QUEEN_UP);
    const int e = eval_evaluate(b);
    EXPECT_EQ(quiesce<WHITE>(thread, b, 0, -10, 10), e);   // budget 0: unclamped
    EXPECT_EQ(quiesce<WHITE>(thread, b, 9, -10, 10), 10);  // fail-hard at beta
    // the only capture, queen takes a pawn defended by a pawn, keys below 500
    Board defended = parsing_from_fen("4k3/8/8/2p5/3p4/8/8/3QK3 w - - 0 1");
    thread.nodes.store(0);
    EXPECT_EQ(quiesce<WHITE>(thread, defended, 9, -12345, 12345), eval_evaluate(defended));
    EXPECT_EQ(thread.nodes.load(), 1u);
    // undefended, the same capture is searched
    Board hanging = parsing_from_fen("4k3/8/8/8/3p4/8/8/3QK3 w - - 0 1");
    thread.nodes.store(0);
    quiesce<WHITE>(thread, hanging, 9, -12345, 12345);
    EXPECT_EQ(thread.nodes.load(), 2u);
}

TEST_F(NodeTest, NullMoveSearchPassesWithTheRightKey) {
    Board b = parsing_from_fen(QUEEN_UP);
    const Board before = b;
    // the position after passing, as a FEN would give it
    Board passed = parsing_from_fen("4k3/8/8/8/8/8/8/3QK3 b - - 0 1");
    transpositions_put(key_of(passed), 50, -300, 0, EXACT);
    // d = 3 searches the passed position at depth 0, so the table is not used;
    // at d = 10 the child has depth 5 and takes the stored score
    EXPECT_EQ(null_search<WHITE>(thread, b, 10, 100), 300);
    EXPECT_EQ(b.ply, before.ply);
    EXPECT_EQ(b.side_to_move, WHITE);
    EXPECT_EQ(key_of(b), key_of(before));
}

// In check the null move is never tried: a stored score that would make the
// pass succeed must not decide the node.
TEST_F(NodeTest, NoNullMoveInCheck) {
    Board b = parsing_from_fen("4k2r/4q3/8/8/8/8/8/4K2R w - - 0 1");  // the queen checks down the e-file
    Board passed = parsing_from_fen("4k2r/4q3/8/8/8/8/8/4K2R b - - 0 1");
    transpositions_put(key_of(passed), 50, -5000, 0, EXACT);          // passing would score 5000 for white
    EXPECT_LT((search_node<WHITE, true>(thread, b, 4, 36, 37)), 37);  // the pass would be searched at depth 1 or more
}

// The passed position is searched at depth d - 3 - d / 5 and stores its
// result at that depth; 5 is the first depth that takes the extra ply off.
TEST_F(NodeTest, NullMoveSearchesThePassedPositionAtTheReducedDepth) {
    const Board b = parsing_from_fen(QUEEN_UP);
    const std::uint64_t passed = key_of(parsing_from_fen("4k3/8/8/8/8/8/8/3QK3 b - - 0 1"));
    for (int depth : {4, 5, 9, 12}) {
        transpositions_clear();
        Board searched = b;
        null_search<WHITE>(thread, searched, static_cast<std::uint8_t>(depth), -9000);  // nothing fails high for black
        const TranspositionEntry e = transpositions_get(passed);
        ASSERT_EQ(e.hash, passed) << depth;
        EXPECT_EQ(e.depth, depth - 3 - depth / 5) << depth;
    }
}

// A fail-high stores a lower bound at the node's depth with the move that
// reached beta, whether the first move or a later one cut off; a later
// move's cut-off makes it the first killer of the ply and shifts the old one.
TEST_F(NodeTest, FailHighStoresALowerBoundAndTheCutMoveBecomesTheKiller) {
    const Move blunder = parsing_move_from_uci("d1d7");  // Qd7+ Kxd7
    const Move old_killer = parsing_move_from_uci("a2a4");
    for (bool first_move_cuts : {true, false}) {
        SCOPED_TRACE(first_move_cuts ? "first move" : "later move");
        transpositions_clear();
        SearchThread searcher;
        Board b = parsing_from_fen(QUEEN_UP);
        const std::uint64_t key = key_of(b);
        if (!first_move_cuts) transpositions_put(key, 0, 0, blunder, UPPER_BOUND);  // lends its move: searched first
        movepick_update_killers(searcher, b.ply, old_killer, NO_MOVE);
        const std::int16_t score = search_node<WHITE, false>(searcher, b, 3, 200, 201);
        ASSERT_GE(score, 201);
        const TranspositionEntry e = transpositions_get(key);
        ASSERT_EQ(e.hash, key);
        EXPECT_EQ(e.bound, LOWER_BOUND);
        EXPECT_EQ(e.depth, 3);
        EXPECT_EQ(e.score, score);
        EXPECT_NE(e.move, NO_MOVE);
        EXPECT_NE(e.move, blunder);
        if (!first_move_cuts) {
            EXPECT_EQ(searcher.killer1[b.ply], e.move);
            EXPECT_EQ(searcher.killer2[b.ply], old_killer);
        }
    }
}

// In check the node searches one ply deeper, and stores that depth, when the
// opponent has more than 930 of material (a queen: 940; rook, bishop and
// pawn: 930).
TEST_F(NodeTest, CheckExtensionDeepensTheNodeAndItsStoredDepth) {
    const struct {
        const char* fen;
        int stored_depth;
    } cases[] = {
        {"4k3/8/8/4q3/8/8/8/R3K3 w - - 0 1", 4},
        {"4k3/pb6/8/4r3/8/8/8/R3K3 w - - 0 1", 3},
    };
    for (const auto& c : cases) {
        transpositions_clear();
        Board b = parsing_from_fen(c.fen);
        search_node<WHITE, true>(thread, b, 3, -12345, 12345);
        const TranspositionEntry e = transpositions_get(key_of(b));
        ASSERT_EQ(e.hash, key_of(b)) << c.fen;
        EXPECT_EQ(e.depth, c.stored_depth) << c.fen;
    }
}

// ---------------------------------------------------------------- ordering

int key_of_move(const SearchThread& thread, const Board& b, const char* text, Move tt_move = NO_MOVE) {
    MoveEntry list[MAX_MOVES];
    int n = b.side_to_move == WHITE ? movegen_generate<WHITE, true>(b, list) : movegen_generate<BLACK, true>(b, list);
    if (b.side_to_move == WHITE) movepick_annotate<WHITE>(thread, b, list, static_cast<std::uint8_t>(n), tt_move);
    else
        movepick_annotate<BLACK>(thread, b, list, static_cast<std::uint8_t>(n), tt_move);
    const Move m = parsing_move_from_uci(text);
    for (int i = 0; i < n; ++i)
        if (entry_move(list[i]) == m) return entry_score(list[i]);
    ADD_FAILURE() << text << " not generated";
    return 0;
}

int sq(const char* text) { return parsing_square_from_uci(text); }

using OrderingTest = NodeTest;

TEST_F(OrderingTest, KeysFollowTablesValuesAndAttacks) {
    const auto& W = WHITE_MG_PIECETABLE;
    // en passant onto an unattacked square
    Board ep = parsing_from_fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    EXPECT_EQ(key_of_move(thread, ep, "e5d6"), W[PAWN][sq("d6")] - W[PAWN][sq("e5")] + 610);
    // a quiet queen move onto a square the opponent attacks
    Board queen = parsing_from_fen("4k3/8/8/8/8/2p5/8/3QK3 w - - 0 1");
    EXPECT_EQ(key_of_move(thread, queen, "d1d2"), W[QUEEN][sq("d2")] - W[QUEEN][sq("d1")] - 470);
    // a capturing promotion gets the promotion value and the capture terms
    Board promo = parsing_from_fen("1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(key_of_move(thread, promo, "a7b8q"), W[PAWN][sq("b8")] - W[PAWN][sq("a7")] + 940 - 100 / 16 + 510 + 510);
    // black uses its own table
    Board black = parsing_from_fen(START);
    makemove_makef(black, parsing_move_from_uci("e2e4"));
    EXPECT_EQ(key_of_move(thread, black, "g8f6"), BLACK_MG_PIECETABLE[KNIGHT][sq("f6")] - BLACK_MG_PIECETABLE[KNIGHT][sq("g8")]);
}

// The queen takes a rook beside the black king, where the white king guards
// it, so the capture wins a rook; its key (500 onto d3, 496 onto d2) decides
// whether quiescence looks at it.
TEST_F(OrderingTest, QuiescenceSearchesCapturesKeyedFromFiveHundredUp) {
    const auto& W = WHITE_MG_PIECETABLE;
    const int rook_takes = 510 + 510 - 940 / 2 - 940 / 16;  // victim, capture bonus, attacked square, capturer
    Board at = parsing_from_fen("8/8/8/8/2k5/3r4/4K3/3Q4 w - - 0 1");
    ASSERT_EQ(W[QUEEN][sq("d3")] - W[QUEEN][sq("d1")] + rook_takes, 500);
    ASSERT_EQ(key_of_move(thread, at, "d1d3"), 500);
    const int stand_pat_at = eval_evaluate(at);
    EXPECT_GT(quiesce<WHITE>(thread, at, 9, -12345, 12345), stand_pat_at + 300);

    Board below = parsing_from_fen("8/8/8/8/8/2k5/3r4/3QK3 w - - 0 1");
    ASSERT_EQ(W[QUEEN][sq("d2")] - W[QUEEN][sq("d1")] + rook_takes, 496);
    ASSERT_EQ(key_of_move(thread, below, "d1d2"), 496);
    EXPECT_EQ(quiesce<WHITE>(thread, below, 9, -12345, 12345), eval_evaluate(below));
}

TEST_F(OrderingTest, TableMoveBonusExcludesTheKillerBonus) {
    Board b = parsing_from_fen(START);
    const Move knight = parsing_move_from_uci("g1f3");
    const int plain = key_of_move(thread, b, "g1f3");
    movepick_update_killers(thread, b.ply, knight, NO_MOVE);
    EXPECT_EQ(key_of_move(thread, b, "g1f3"), plain + 400);
    EXPECT_EQ(key_of_move(thread, b, "g1f3", knight), plain + 2000);
}

TEST_F(OrderingTest, KillerUpdateShiftsOnlyNewMoves) {
    const Move a = parsing_move_from_uci("g1f3"), b = parsing_move_from_uci("b1c3"), t = parsing_move_from_uci("e2e4");
    movepick_update_killers(thread, 5, a, t);
    movepick_update_killers(thread, 5, a, t);
    EXPECT_EQ(thread.killer1[5], a);
    EXPECT_EQ(thread.killer2[5], NO_MOVE);  // the same move twice does not shift
    movepick_update_killers(thread, 5, b, t);
    EXPECT_EQ(thread.killer1[5], b);
    EXPECT_EQ(thread.killer2[5], a);
    movepick_update_killers(thread, 5, t, t);  // the table move is never a killer
    EXPECT_EQ(thread.killer1[5], b);
}

}  // namespace
