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
    EXPECT_EQ(quiesce<WHITE>(thread, b, 0, -10, 10), e);  // budget 0: unclamped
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

// ---------------------------------------------------------------- ordering

int key_of_move(const SearchThread& thread, const Board& b, const char* text, Move tt_move = NO_MOVE) {
    MoveEntry list[MAX_MOVES];
    int n = b.side_to_move == WHITE ? movegen_generate<WHITE, true>(b, list) : movegen_generate<BLACK, true>(b, list);
    if (b.side_to_move == WHITE) movepick_annotate<WHITE>(thread, b, list, static_cast<std::uint8_t>(n), tt_move);
    else movepick_annotate<BLACK>(thread, b, list, static_cast<std::uint8_t>(n), tt_move);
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
