// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation terms one at a time on small positions, the drawish
// material term, the taper on worked examples, and the contempt setter.
// Every expected value is worked out by hand in the comment beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "board/notation.h"
#include "board/tables.h"
#include "board/types.h"
#include "eval/eval.h"

namespace {

class EvalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool built = false;
        if (!built) oracle_build_tables();
        built = true;
    }
    static EvalBreakdown breakdown(const char* fen) { return eval_breakdown(parsing_from_fen(fen)); }
    static int score(const char* fen) { return eval_evaluate(parsing_from_fen(fen)); }
};

struct TermCase {
    const char* name;
    const char* fen;
    color side;
    std::int32_t EvalSideTerms::*term;
    std::int32_t expected;
};

// Kings far apart unless the case needs them elsewhere.
const TermCase TERM_CASES[] = {
    // e2 and e4 share a file: both count; neither has a neighbour file pawn.
    {"doubled pair", "4k3/8/8/8/4P3/8/4P3/4K3 w - - 0 1", WHITE, &EvalSideTerms::doubled_pawns, 2},
    {"doubled pair isolated", "4k3/8/8/8/4P3/8/4P3/4K3 w - - 0 1", WHITE, &EvalSideTerms::isolated_pawns, 2},
    {"doubled pair both passed", "4k3/8/8/8/4P3/8/4P3/4K3 w - - 0 1", WHITE, &EvalSideTerms::passed_pawns, 2},
    {"tripled", "4k3/8/8/4P3/8/4P3/4P3/4K3 w - - 0 1", WHITE, &EvalSideTerms::doubled_pawns, 3},
    {"black doubled", "4k3/4p3/4p3/8/8/8/8/4K3 w - - 0 1", BLACK, &EvalSideTerms::doubled_pawns, 2},
    // a2 and c2 have no pawn on the files beside them; a2 b2 support each other.
    {"isolated a c", "4k3/8/8/8/8/8/P1P5/4K3 w - - 0 1", WHITE, &EvalSideTerms::isolated_pawns, 2},
    {"connected a b", "4k3/8/8/8/8/8/PP6/4K3 w - - 0 1", WHITE, &EvalSideTerms::isolated_pawns, 0},
    // d3: e5 attacks d4, and c3 beside it on the same rank does not help.
    {"backward beside", "4k3/8/5p2/4p3/8/2PP4/8/4K3 w - - 0 1", WHITE, &EvalSideTerms::backward_pawns, 1},
    // e5 has the d3 pawn two ranks below on a neighbour file, but f6 behind it.
    {"black supported", "4k3/8/5p2/4p3/8/2PP4/8/4K3 w - - 0 1", BLACK, &EvalSideTerms::backward_pawns, 0},
    // c2 stands behind d3 on a neighbour file.
    {"backward supported", "4k3/8/5p2/4p3/8/3P4/2P5/4K3 w - - 0 1", WHITE, &EvalSideTerms::backward_pawns, 0},
    // The stop square d4 holds a black pawn: still backward.
    {"backward blocked", "4k3/8/5p2/4p3/3p4/3P4/8/4K3 w - - 0 1", WHITE, &EvalSideTerms::backward_pawns, 1},
    // e4 and d6 hold each other's stop squares, neither is supported.
    {"both backward white", "4k3/8/3p4/8/4P3/8/8/4K3 w - - 0 1", WHITE, &EvalSideTerms::backward_pawns, 1},
    {"both backward black", "4k3/8/3p4/8/4P3/8/8/4K3 w - - 0 1", BLACK, &EvalSideTerms::backward_pawns, 1},
    // ... and neither is passed: each has the other ahead on a neighbour file.
    {"not passed white", "4k3/8/3p4/8/4P3/8/8/4K3 w - - 0 1", WHITE, &EvalSideTerms::passed_pawns, 0},
    {"not passed black", "4k3/8/3p4/8/4P3/8/8/4K3 w - - 0 1", BLACK, &EvalSideTerms::passed_pawns, 0},
    // Side by side on one rank, both pass.
    {"same rank passed white", "4k3/8/8/8/3pP3/8/8/4K3 w - - 0 1", WHITE, &EvalSideTerms::passed_pawns, 1},
    {"same rank passed black", "4k3/8/8/8/3pP3/8/8/4K3 w - - 0 1", BLACK, &EvalSideTerms::passed_pawns, 1},
    // d4 defends e5: one protected pawn; two passers, e5 protected counts twice.
    {"protected", "4k3/8/8/4P3/3P4/8/8/4K3 w - - 0 1", WHITE, &EvalSideTerms::protected_pawns, 1},
    {"protected passer", "4k3/8/8/4P3/3P4/8/8/4K3 w - - 0 1", WHITE, &EvalSideTerms::passed_pawns, 3},
    // h1 is a corner: shelter 1 without pawns or minors, shield score -20.
    {"corner shelter", "4k3/8/8/8/8/8/8/7K w - - 0 1", WHITE, &EvalSideTerms::shelter, 1},
    {"corner shield", "4k3/8/8/8/8/8/8/7K w - - 0 1", WHITE, &EvalSideTerms::king_shield, -20},
    // a1's shield is b1 a2 b2 a3: two pawns + corner = 3, score 10.
    {"corner pawns", "4k3/8/8/8/8/8/PP6/K7 w - - 0 1", WHITE, &EvalSideTerms::king_shield, 10},
    // A knight next to the king counts one.
    {"minor beside", "4k3/8/8/8/8/8/8/3NK3 w - - 0 1", WHITE, &EvalSideTerms::shelter, 1},
    // g1: f2 g2 h2 in the shield, the knight on f1 beside the king: 4, score 15.
    {"shelter four", "4k3/8/8/8/8/8/5PPP/5NK1 w - - 0 1", WHITE, &EvalSideTerms::king_shield, 15},
    {"no shelter", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", WHITE, &EvalSideTerms::king_shield, -40},
    // Pawns of either colour in front of the king on its file.
    {"open file", "k7/8/8/8/8/8/8/4K3 w - - 0 1", WHITE, &EvalSideTerms::king_open, -20},
    {"half open file", "k7/8/8/8/8/8/4P3/4K3 w - - 0 1", WHITE, &EvalSideTerms::king_open, -10},
    {"closed file", "k7/8/8/8/4p3/8/4P3/4K3 w - - 0 1", WHITE, &EvalSideTerms::king_open, 0},
    {"black file ahead is south", "4k3/8/8/8/8/8/4P3/K7 w - - 0 1", BLACK, &EvalSideTerms::king_open, -10},
    {"pawn behind the king", "8/8/8/8/4k3/8/4P3/K7 w - - 0 1", BLACK, &EvalSideTerms::king_open, -10},
    // Lone kings: attack 10, defence 5 (king map inside the zone), shelter 0
    // adds (0-1)^2 = 1: danger 4, penalty 16.
    {"danger 4", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", WHITE, &EvalSideTerms::king_penalty, 16},
    // A rook on d8 hits d1 and d2 in the zone: attack 14, danger 8, penalty 64.
    {"danger 8", "3r3k/8/8/8/8/8/8/4K3 w - - 0 1", WHITE, &EvalSideTerms::king_penalty, 64},
    // d2 e2 f2: shelter 3 adds 4; defence 5: danger 1, penalty 1.
    {"danger 1", "k7/8/8/8/8/8/3PPP2/4K3 w - - 0 1", WHITE, &EvalSideTerms::king_penalty, 1},
    // The h4 bishop adds f2 to the defence: danger 0, no penalty.
    {"danger 0", "k7/8/8/8/7B/8/3PPP2/4K3 w - - 0 1", WHITE, &EvalSideTerms::king_penalty, 0},
    // The a1 rook adds d1 and e1: danger -1, half of 1 truncates to 0.
    {"danger -1", "k7/8/8/8/8/8/3PPP2/R3K3 w - - 0 1", WHITE, &EvalSideTerms::king_penalty, 0},
    // h1 with g1 knight and f2 g2 h2: shelter 4 adds 9, defence 3: danger -2, -1.
    {"danger -2", "k7/8/8/8/8/8/5PPP/6NK w - - 0 1", WHITE, &EvalSideTerms::king_penalty, -1},
    // King e1: d1 f1 d2 e2 f2, 5 x 2. Knight d4 on 8 empty squares, four of
    // them (c6 e6 f3 f5) in the extended centre: 12 x 4; king a1 3 x 2.
    {"king activity", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", WHITE, &EvalSideTerms::activity, 10},
    {"knight activity", "7k/8/8/8/3N4/8/8/K7 w - - 0 1", WHITE, &EvalSideTerms::activity, 54},
    // e3 pawn: d4 centre 3 + f4 extended 2 = 5 x 3; king a1 6.
    {"pawn activity", "7k/8/8/8/8/4P3/8/K7 w - - 0 1", WHITE, &EvalSideTerms::activity, 21},
    // The d4 knight attacks the e6 rook (24) and the c6 pawn (4).
    {"knight threats", "7k/8/2p1r3/8/3N4/8/8/K7 w - - 0 1", WHITE, &EvalSideTerms::threats, 28},
    {"rook threatens nothing", "7k/8/2p1r3/8/3N4/8/8/K7 w - - 0 1", BLACK, &EvalSideTerms::threats, 0},
    // e4 pawn on the d5 queen 28; the queen on the e4 pawn 4; kings never count.
    {"pawn threatens queen", "k7/8/8/3q4/4P3/8/8/K7 w - - 0 1", WHITE, &EvalSideTerms::threats, 28},
    {"queen threatens pawn", "k7/8/8/3q4/4P3/8/8/K7 w - - 0 1", BLACK, &EvalSideTerms::threats, 4},
    {"king is no victim", "k7/8/8/8/8/8/8/R6K b - - 0 1", WHITE, &EvalSideTerms::threats, 0},
};

TEST_F(EvalTest, EachTermOnItsOwnPosition) {
    for (const TermCase& c : TERM_CASES) {
        const EvalBreakdown e = breakdown(c.fen);
        EXPECT_EQ(e.sides[c.side].*c.term, c.expected) << c.name << ": " << c.fen;
    }
}

TEST_F(EvalTest, PairsNeedTwoPieces) {
    EXPECT_TRUE(breakdown("4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1").sides[WHITE].bishop_pair);
    EXPECT_FALSE(breakdown("4k3/8/8/8/8/8/8/2B1K3 w - - 0 1").sides[WHITE].bishop_pair);
    EXPECT_TRUE(breakdown("r3k2r/8/8/8/8/8/8/4K3 w - - 0 1").sides[BLACK].rook_pair);
    EXPECT_FALSE(breakdown("r3k3/8/8/8/8/8/8/4K3 w - - 0 1").sides[BLACK].rook_pair);
}

TEST_F(EvalTest, DrawishMaterial) {
    struct Case {
        std::int16_t white, black, expected;
    };
    const Case cases[] = {
        {100, 0, 60},    {0, 100, -60},  {315, 0, 20},    {320, 0, 20},     {0, 315, -20},   {0, 320, -20},  {630, 0, 20},
        {0, 630, -20},   {635, 0, 635},  {640, 0, 640},   {0, 640, -640},   {315, 510, -20}, {510, 320, 20}, {320, 635, -20},
        {640, 315, 20},  {630, 320, 20}, {510, 825, -20}, {830, 510, 20},   {510, 510, 0},   {200, 0, 200},  {100, 100, 0},
        {4030, 4030, 0}, {940, 0, 940},  {825, 315, 510}, {510, 640, -130},
    };
    for (const Case& c : cases)
        EXPECT_EQ(adjust_for_drawish_endgames(c.white, c.black, static_cast<std::int16_t>(c.white - c.black)), c.expected)
            << c.white << " vs " << c.black;
}

TEST_F(EvalTest, WorkedExamples) {
    // Start position: symmetric, 0 for either side to move.
    EXPECT_EQ(score("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 0);
    EXPECT_EQ(score("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), 0);

    // After 1.e4: net totals mg 35, eg 26 at phase 24; Black to move sees -35.
    const char* e4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
    const EvalBreakdown after_e4 = breakdown(e4);
    EXPECT_EQ(after_e4.mg, 35);
    EXPECT_EQ(after_e4.eg, 26);
    EXPECT_EQ(score(e4), -35);

    // K e1 + N d1 against K e5, phase 1: material 20; mg 48, eg -39;
    // (48 - 39 * 23) / 24 = -849 / 24 truncates to -35.
    const EvalBreakdown kn = breakdown("8/8/8/4k3/8/8/8/3NK3 w - - 0 1");
    EXPECT_EQ(kn.material, 20);
    EXPECT_EQ(kn.mg, 48);
    EXPECT_EQ(kn.eg, -39);
    EXPECT_EQ(kn.phase, 1);
    EXPECT_EQ(score("8/8/8/4k3/8/8/8/3NK3 w - - 0 1"), -35);
    EXPECT_EQ(score("3nk3/8/8/8/4K3/8/8/8 b - - 0 1"), -35);

    // K e1 + P e2 against K e5, phase 0, pure endgame: material 100 - 40,
    // psqt 2 - 40, activity (20 - 38) / 2, passer 16, isolated -12: 17.
    EXPECT_EQ(score("8/8/8/4k3/8/8/4P3/4K3 w - - 0 1"), 17);
    EXPECT_EQ(score("4k3/4p3/8/8/4K3/8/8/8 b - - 0 1"), 17);
}

TEST_F(EvalTest, PhaseIsNotCapped) {
    // Four queens a side: 16 + 16 = 32, the endgame weight turns negative.
    const EvalBreakdown e = breakdown("qqqqk3/pppp4/8/8/8/8/PPPP4/QQQQK3 w - - 0 1");
    EXPECT_EQ(e.phase, 32);
    EXPECT_EQ(e.score, (e.mg * 32 + e.eg * (24 - 32)) / 24);
}

TEST_F(EvalTest, ScoreIsFromTheSideToMove) {
    const char* white = "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1";
    const char* black = "8/8/8/4k3/8/8/4P3/4K3 b - - 0 1";
    EXPECT_EQ(score(white), breakdown(white).score);
    EXPECT_EQ(score(black), -breakdown(black).score);
    EXPECT_EQ(breakdown(white).score, breakdown(black).score);
}

// require prints to standard output; death tests read standard error.
void set_contempt_with_output_on_stderr(std::int32_t value) {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    eval_set_contempt_factor(value);
}

TEST_F(EvalTest, ContemptWithinLimitsIsStored) {
    for (std::int32_t value : {250, -250, 0, 30, -1}) {
        eval_set_contempt_factor(value);
        EXPECT_EQ(configured_contempt.load(), value);
    }
    eval_set_contempt_factor(0);
}

TEST(EvalDeathTest, ContemptOutOfRangeEndsTheProgram) {
    EXPECT_EXIT(set_contempt_with_output_on_stderr(251), ::testing::ExitedWithCode(1), "^contempt was too big 251 vs max 250\n$");
    EXPECT_EXIT(set_contempt_with_output_on_stderr(-251), ::testing::ExitedWithCode(1),
                "^contempt was too small -251 vs min -250\n$");
    EXPECT_EXIT(set_contempt_with_output_on_stderr(100000), ::testing::ExitedWithCode(1),
                "^contempt was too big 100000 vs max 250\n$");
}

}  // namespace
