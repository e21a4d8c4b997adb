// SPDX-License-Identifier: GPL-3.0-or-later
// Attack tables, position keys and the evaluation's constant tables.
#include <gtest/gtest.h>

#include <random>

#include "board/notation.h"
#include "board/piece_values.h"
#include "board/tables.h"
#include "board/types.h"
#include "eval/eval.h"
#include "support/reference_keys.h"

namespace {

// Checks the engine's precomputed data against values worked out by hand, a slower computation and
// a reference key list. The suite builds the global tables once, before its first test, because
// the attack sets and keys tested here are read straight from those arrays. Bitboards use bit 0
// for a1 and bit 63 for h8. Later tests parse positions from FEN, so they also cover the totals
// and the key that the parser derives from the same tables.
struct Tables : ::testing::Test {
    static void SetUpTestSuite() { oracle_build_tables(); }
};

int sq(const char* text) { return parsing_square_from_uci(text); }

TEST_F(Tables, RaysRunToTheEdge) {
    // Rays are indexed by 8 * square + direction. From a1 going north the set is a2 to a8, so bit
    // 0 stays clear: a ray leaves out its own square.
    EXPECT_EQ(oracle_sliding_attacks[8 * 0 + NORTH], 0x0101010101010100ull);
    EXPECT_EQ(oracle_sliding_attacks[8 * 0 + EAST], 0xFEull);
    EXPECT_EQ(oracle_sliding_attacks[8 * 0 + NORTH_EAST], 0x8040201008040200ull);
    // Square 63 is h8, where a step up or to the right leaves the board at once. The next line
    // checks the same for a1 downwards and to the left.
    for (int d : {NORTH, EAST, NORTH_EAST, NORTH_WEST}) EXPECT_EQ(oracle_sliding_attacks[8 * 63 + d], 0u) << d;
    for (int d : {SOUTH, WEST, SOUTH_EAST, SOUTH_WEST}) EXPECT_EQ(oracle_sliding_attacks[8 * 0 + d], 0u) << d;
    EXPECT_EQ(oracle_sliding_attacks[8 * sq("d4") + SOUTH_EAST], bb_square(sq("e3")) | bb_square(sq("f2")) | bb_square(sq("g1")));
    EXPECT_EQ(oracle_sliding_attacks[8 * sq("d4") + NORTH_WEST], bb_square(sq("c5")) | bb_square(sq("b6")) | bb_square(sq("a7")));
}

TEST_F(Tables, KingKnightAndShieldSets) {
    // 0x28 is d1 and f1, 0x38 in the second byte is d2, e2 and f2. There is no wrap to another
    // rank.
    EXPECT_EQ(oracle_king_attacks[sq("e1")], 0x3828ull);
    EXPECT_EQ(oracle_knight_attacks[sq("b1")], 0x50800ull);
    EXPECT_EQ(oracle_king_attacks[sq("h8")], bb_square(sq("g8")) | bb_square(sq("g7")) | bb_square(sq("h7")));
    // The shield holds b1, a2, b2 and also a3, two ranks ahead of the king, which the plain king
    // set lacks.
    EXPECT_EQ(oracle_king_pawn_shield[sq("a1")], 0x10302ull);
    EXPECT_EQ(oracle_king_pawn_shield[sq("e1")], 0x103828ull);
    // From g2 the set is f2, h2, f3, g3 and h3: neither the rank behind the king nor g4 belongs to
    // it.
    EXPECT_EQ(oracle_king_pawn_shield[sq("g2")], 0xE0A000ull);
    EXPECT_EQ(oracle_king_pawn_shield[sq("e8")], 0x2838100000000000ull);
    // Here the shield points down the board: g6, g5, h5 and h4.
    EXPECT_EQ(oracle_king_pawn_shield[sq("h6")], 0x40C080000000ull);
}

// Every slider query equals the ray walk of the blockers, square by square.
TEST_F(Tables, SliderAttacksMatchTheRayWalk) {
    std::mt19937_64 random(7);
    for (int trial = 0; trial < 4000; ++trial) {
        // Combining two draws leaves each bit set with a chance of one in four, about 16 blockers
        // a board, so rays of many lengths occur.
        const Bitboard blockers = random() & random();
        const int s = static_cast<int>(random() % 64);
        Bitboard rook = 0, bishop = 0;
        // This relies on the direction order: 0 to 3 are the rook's lines and 4 to 7 the bishop's.
        // Renumbering the directions would break both loops.
        for (int d = 0; d < 4; ++d) rook |= bb_ray_attacks(s, d, blockers);
        for (int d = 4; d < 8; ++d) bishop |= bb_ray_attacks(s, d, blockers);
        ASSERT_EQ(bb_rook_attacks(s, blockers), rook) << s << " " << blockers;
        ASSERT_EQ(bb_bishop_attacks(s, blockers), bishop) << s << " " << blockers;
    }
    // The first blocker itself is attacked and ends the ray, so a4 and d1 are in the set while a5
    // and e1 are not.
    const Bitboard blockers = bb_square(sq("a4")) | bb_square(sq("d1"));
    EXPECT_EQ(bb_rook_attacks(sq("a1"), blockers), bb_square(sq("a2")) | bb_square(sq("a3")) | bb_square(sq("a4")) |
                                                       bb_square(sq("b1")) | bb_square(sq("c1")) | bb_square(sq("d1")));
}

TEST_F(Tables, KeysComeFromTheFixedSeedInDrawOrder) {
    EXPECT_EQ(hashes[0], 5620218620066103133ull);
    EXPECT_EQ(hashes[0], 0x4DFF070EC9137F5Dull);
    std::mt19937_64 generator(0xAC20201003ull);
    // 788 numbers are drawn before the last one, so the next output must be entry 817. Adding or
    // reordering a draw shifts the keys that follow.
    generator.discard(768 + 4 + 8 + 8);
    EXPECT_EQ(hashes[817], generator());  // drawn last
    for (int unused : {769, 774, 776, 783, 792, 807, 816, 818, 823, 825, 830}) EXPECT_EQ(hashes[unused], 0u) << unused;
    const std::vector<std::uint64_t> reference = engine_test::reference_key_table();
    for (int i = 0; i < 832; ++i) ASSERT_EQ(hashes[i], reference[i]) << i;
    Board start = parsing_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(start.history[0].hash, engine_test::reference_start_key());
    // Pins the reference itself to a literal, so the engine and the reference cannot drift
    // together unnoticed.
    EXPECT_EQ(engine_test::reference_start_key(), 15793853166376870906ull);
}

TEST_F(Tables, PieceSquareTablesAreMirroredAndSumAsExpected) {
    for (int p = 0; p < 6; ++p)
        for (int s = 0; s < 64; ++s) {
            // s ^ 56 flips the rank and keeps the file: g1 is 6 and becomes 62, which is g8.
            ASSERT_EQ(BLACK_MG_PIECETABLE[p][s], WHITE_MG_PIECETABLE[p][s ^ 56]) << p << " " << s;
            ASSERT_EQ(BLACK_EG_PIECETABLE[p][s], WHITE_EG_PIECETABLE[p][s ^ 56]) << p << " " << s;
        }
    EXPECT_EQ(WHITE_MG_PIECETABLE[KING][sq("g1")], 20);
    EXPECT_EQ(BLACK_MG_PIECETABLE[KING][sq("g8")], 20);
    // A few entries that break the left-right symmetry.
    EXPECT_EQ(WHITE_MG_PIECETABLE[KNIGHT][sq("f4")], 20);
    EXPECT_EQ(WHITE_MG_PIECETABLE[KNIGHT][sq("h4")], 0);
    EXPECT_EQ(WHITE_EG_PIECETABLE[KING][sq("f1")], -8);
    EXPECT_EQ(WHITE_EG_PIECETABLE[QUEEN][sq("h6")], -4);
    EXPECT_EQ(WHITE_EG_PIECETABLE[BISHOP][sq("c6")], 20);
    EXPECT_EQ(WHITE_MG_PIECETABLE[PAWN][sq("f2")], 4);
    EXPECT_EQ(WHITE_EG_PIECETABLE[PAWN][sq("a7")], 75);
    for (int s = 0; s < 64; ++s) EXPECT_EQ(WHITE_EG_PIECETABLE[ROOK][s], 0);

    Board start = parsing_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    for (const Side& side : start.sides) {
        // 940 + 2 * 510 + 2 * 320 + 2 * 315 + 8 * 100 = 4030, without the king. The phase is 4 + 2
        // * 2 + 2 * 1 + 2 * 1 = 12.
        EXPECT_EQ(side.material, 4030);
        EXPECT_EQ(side.phase, 12);
        EXPECT_EQ(side.psqt_mg, -56);
        EXPECT_EQ(side.psqt_eg, 48);
    }
    // This FEN stops after the en passant field, so the parser must accept missing move counters.
    // With only kings left, the square totals are the king's table entries alone.
    Board bare = parsing_from_fen("4k3/8/8/8/8/8/8/6K1 w - -");
    EXPECT_EQ(bare.sides[WHITE].material, 0);
    EXPECT_EQ(bare.sides[WHITE].phase, 0);
    EXPECT_EQ(bare.sides[WHITE].psqt_mg, 20);
    EXPECT_EQ(bare.sides[WHITE].psqt_eg, -24);
    EXPECT_EQ(bare.sides[BLACK].psqt_mg, -10);
    EXPECT_EQ(bare.sides[BLACK].psqt_eg, -8);
}

TEST_F(Tables, PieceValuesAndWeights) {
    const std::int16_t values[6] = {2000, 940, 510, 320, 315, 100};
    const std::int16_t phases[6] = {0, 4, 2, 1, 1, 0};
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(EVAL_PIECE[p], values[p]);
        EXPECT_EQ(EVAL_PHASE[p], phases[p]);
    }
    EXPECT_EQ(ACTIVITYVALUE[BISHOP], 4);
    EXPECT_EQ(THREAT_TABLE[PAWN][QUEEN], 28);
    // The next check swaps the two indexes and expects 10, so a transposed table would fail.
    EXPECT_EQ(THREAT_TABLE[ROOK][QUEEN], 24);
    EXPECT_EQ(THREAT_TABLE[QUEEN][ROOK], 10);
}

}  // namespace
