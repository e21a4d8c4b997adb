// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search's move picker: whatever the killers, the counter move
// and the table move hold (pinned pieces, captures, castling, promotions,
// moves of another position, repeats), it hands out every legal move exactly
// once, a legal table move first (castling too), and the playable killers
// and counter move first among the quiet moves, in that order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/tables.h"
#include "search/selective/picker.h"

namespace {

// Each case pairs a position with moves to plant in the picker, and its fields travel as text
// until move_of turns them into moves for that position. picked_moves plants them and drains the
// picker; the test then compares the result with movegen_legal, first as a whole and then for the
// order of the quiet moves. The planted moves need not be legal: several cases depend on the
// picker withholding them.
struct PickerCase {
    const char* name;
    const char* fen;
    const char* table;  // "" for none
    const char* killer1;
    const char* killer2;
    const char* counter;
};

// An empty text becomes NO_MOVE. Other texts are converted against the board, not checked for
// legality here.
Move move_of(const Board& b, const char* text) {
    return *text ? parsing_move_in_position(b, parsing_move_from_uci(text)) : NO_MOVE;
}

// Moves are compared as text, in which promotions of one pawn differ by their last letter, as in
// b7b8n and b7b8q.
std::string text_of(Move m) {
    char text[8];
    parsing_move_to_text(m, text);
    return text;
}

// Drains one picker until it returns NO_MOVE. The side is a template parameter, so the caller must
// choose the instantiation that matches b.side_to_move.
template <color us> std::vector<Move> picked_moves(Board& b, const selective::Histories& h, const PickerCase& c) {
    selective::NodeMaps maps{b};
    maps.need();
    const bool checked = (b.sides[us].pieces[KING] & b.sides[opponent(us)].attacks) != 0;  // the maps are built
    selective::Picker<us> picker(b, maps, h, move_of(b, c.table), checked, true);
    // The killers and the counter move are plain members, not constructor arguments, so they are
    // set before the first call of next.
    picker.killer1 = move_of(b, c.killer1);
    picker.killer2 = move_of(b, c.killer2);
    picker.counter = move_of(b, c.counter);
    std::vector<Move> moves;
    // The size test ends the loop at MAX_MOVES + 1 moves, so a picker that repeats itself without
    // end fails the comparison instead of hanging the test.
    for (Move m; (m = picker.next(false)) != NO_MOVE && moves.size() <= MAX_MOVES;) moves.push_back(m);
    return moves;
}

class PickerTest : public ::testing::TestWithParam<PickerCase> {
protected:
    // The tables are built once for the whole suite; each case parses its own board.
    static void SetUpTestSuite() { oracle_build_tables(); }
};

TEST_P(PickerTest, HandsOutEveryLegalMoveOnceWithKillersFirstAmongQuiets) {
    const PickerCase& c = GetParam();
    Board b = parsing_from_fen(c.fen);
    makemove_genmaps(b);
    MoveEntry list[MAX_MOVES];
    const int n = movegen_legal(b, list);
    std::vector<std::string> legal;
    for (int i = 0; i < n; ++i) legal.push_back(text_of(entry_move(list[i])));

    // A new object for each case, so no case sees ordering data from another.
    const auto histories = std::make_unique<selective::Histories>();
    const std::vector<Move> moves =
        b.side_to_move == WHITE ? picked_moves<WHITE>(b, *histories, c) : picked_moves<BLACK>(b, *histories, c);
    std::vector<std::string> picked;
    for (Move m : moves) picked.push_back(text_of(m));

    // A legal table move comes first; an illegal castling one not at all
    // (other table moves are only checked after they are made).
    const bool table_legal = *c.table && std::find(legal.begin(), legal.end(), std::string(c.table)) != legal.end();
    if (table_legal) {
        ASSERT_FALSE(picked.empty());
        EXPECT_EQ(picked[0], c.table);
    }
    // Sorted vectors rather than sets: a move handed out twice makes the lists differ, just as a
    // missing or an illegal one does.
    std::vector<std::string> sorted_picked = picked, sorted_legal = legal;
    std::sort(sorted_picked.begin(), sorted_picked.end());
    std::sort(sorted_legal.begin(), sorted_legal.end());
    EXPECT_EQ(sorted_picked, sorted_legal);

    // The quiet moves as handed out, after the table move.
    std::vector<std::string> quiets;
    // The table move may itself be quiet, as c3e4 is in RepeatsAndTheTableMove, and would
    // otherwise take the first killer's place.
    for (std::size_t i = table_legal ? 1 : 0; i < moves.size(); ++i)
        if (!selective::move_is_noisy(b, moves[i])) quiets.push_back(picked[i]);
    std::vector<std::string> expected_first;
    // Builds the expected head of the quiet moves. In RepeatsAndTheTableMove killer1 c3e4 drops
    // out as the table move, killer2 c3b5 stays and the counter c3b5 drops out as a repeat, which
    // leaves just c3b5.
    for (const char* k : {c.killer1, c.killer2, c.counter}) {
        const bool quiet_legal =
            std::find(legal.begin(), legal.end(), std::string(k)) != legal.end() && !selective::move_is_noisy(b, move_of(b, k));
        if (*k && quiet_legal && std::string(k) != c.table &&
            std::find(expected_first.begin(), expected_first.end(), std::string(k)) == expected_first.end())
            expected_first.push_back(k);
    }
    // Must be an ASSERT: with fewer quiet moves the iterator range below would run past the end.
    ASSERT_GE(quiets.size(), expected_first.size());
    // Only this head is compared; the order of the remaining quiet moves is left open. In
    // MovesOfAnotherPosition it is empty, so there the comparison with the legal moves does the
    // work.
    EXPECT_EQ(std::vector<std::string>(quiets.begin(), quiets.begin() + static_cast<long>(expected_first.size())),
              expected_first);
}

// The lambda turns each case's name into the test's name, so names must be unique and limited to
// characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Killers, PickerTest,
    ::testing::Values(PickerCase{"PinnedKnightKillerIsLeftOut", "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "", "e2c3", "e1d1", "e1f2"},
                      PickerCase{"PinnedRookMovesAlongItsLine", "4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "", "e2d2", "e2e4", "e1d2"},
                      PickerCase{"PromotionPushes", "8/1P2k3/8/8/8/8/8/4K3 w - - 0 1", "", "b7b8n", "b7b8r", "b7b8q"},
                      PickerCase{"CastlingKillerComesFirst", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "", "e1g1", "a1a5", "h1h5"},
                      PickerCase{"CastlingKillerSecond", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "", "a1a5", "e1c1", "h1h5"},
                      PickerCase{"KingKillerFirst", "4k3/8/8/8/8/8/3P4/4K2R w K - 0 1", "", "e1f1", "h1h4", "d2d4"},
                      PickerCase{"CaptureKillerStaysACapture", "4k3/8/8/3p4/8/2N5/8/4K3 w - - 0 1", "", "c3d5", "c3e4", "e1d1"},
                      PickerCase{"RepeatsAndTheTableMove", "4k3/8/8/8/8/2N5/8/4K3 w - - 0 1", "c3e4", "c3e4", "c3b5", "c3b5"},
                      PickerCase{"MovesOfAnotherPosition", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "", "g1f3", "e2e4", "a1a8"},
                      PickerCase{"DoubleStepThroughAPiece", "4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", "", "e2e4", "e2e3", "e1d1"},
                      PickerCase{"BlackToMove", "r3k2r/pppq1ppp/8/1B6/8/8/8/4K3 b kq - 0 1", "", "d7d6", "e8c8", "d7c6"},
                      PickerCase{"CastlingTableMove", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "e1c1", "a1a5", "h1h5"},
                      PickerCase{"BlackCastlingTableMove", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "e8g8", "a8a5", ""},
                      PickerCase{"CastlingThroughAttackIsNoTableMove", "r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", "e1g1", "e1c1",
                                 "e1g1", ""},
                      PickerCase{"InCheckEvasions", "4k3/8/8/8/8/8/3b4/R3K2R w KQ - 0 1", "", "e1d2", "h1h4", "e1f2"}),
    [](const ::testing::TestParamInfo<PickerCase>& param) { return std::string(param.param.name); });

}  // namespace
