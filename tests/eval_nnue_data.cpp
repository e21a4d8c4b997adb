// SPDX-License-Identifier: GPL-3.0-or-later
// The training record: its bytes for a position worked out by hand, the
// way back, and the refusal of records no position gives.
#include <gtest/gtest.h>

#include <string>

#include "board/notation.h"
#include "board/tables.h"
#include "eval/nnue/nnue_data.h"

namespace {

// Packs a board into a fixed-size training record, compares it byte by byte with a hand-made one,
// and unpacks it to see that the position comes back. The refusals start from a record packed from
// the start position and spoil part of a copy, so the damage alone explains the failure. The
// header test handles bytes without a board, so it stands outside the fixture, which builds the
// board tables before any position is parsed.
class NnueData : public ::testing::Test {
protected:
    static void SetUpTestSuite() { oracle_build_tables(); }
};

TEST_F(NnueData, RecordHoldsThePositionByHand) {
    const Board board = parsing_from_fen("4k3/8/8/8/8/8/8/4K2R b K - 5 20");
    const NnueRecord record = nnue_record_pack(board, -150, NNUE_WHITE_WINS, 39);
    // Piece codes are nibbles in rising square order, low nibble first: the e1 king (0) and h1
    // rook (2) share byte 8 as 0x20. The score is little-endian two's complement: -150 is 65386,
    // or 0xFF6A, stored as 6A FF.
    const unsigned char expected[NNUE_RECORD_BYTES] = {
        0x90, 0,    0, 0, 0, 0, 0, 0x10,  // e1, h1 and e8: bits 4, 7 and 60
        0x20, 0x08, 0, 0, 0, 0, 0, 0,     // white king 0 and white rook 2, then black king 8
        0,    0,    0, 0, 0, 0, 0, 0,     //
        0x6A, 0xFF,                       // -150
        2,    1,    5, 0,                 // White won, Black to move, halfmove clock 5, reserved
        39,   0,                          // game ply
    };
    for (std::size_t i = 0; i < NNUE_RECORD_BYTES; ++i) EXPECT_EQ(record.bytes[i], expected[i]) << "byte " << i;

    NnueSample sample;
    std::string error;
    ASSERT_TRUE(nnue_record_unpack(record, sample, error)) << error;
    ASSERT_EQ(sample.piece_count, 3);
    EXPECT_EQ(sample.squares[0], 4);
    EXPECT_EQ(sample.kinds[0], KING);
    EXPECT_EQ(sample.colors[0], WHITE);
    EXPECT_EQ(sample.squares[1], 7);
    EXPECT_EQ(sample.kinds[1], ROOK);
    EXPECT_EQ(sample.squares[2], 60);
    EXPECT_EQ(sample.colors[2], BLACK);
    EXPECT_EQ(sample.side_to_move, BLACK);
    EXPECT_EQ(sample.score, -150);
    EXPECT_EQ(sample.result, NNUE_WHITE_WINS);
    EXPECT_EQ(sample.halfmove_clock, 5);
    EXPECT_EQ(sample.game_ply, 39);
}

TEST_F(NnueData, RefusesRecordsNoPositionGives) {
    const NnueRecord good = nnue_record_pack(parsing_from_fen(START_FEN), 20, NNUE_DRAW, 0);
    struct Case {
        const char* what;
        int byte;
        unsigned char value;
    };
    // The low nibble of byte 8 belongs to the first occupied square, a1; the high nibble of byte 9
    // belongs to the fourth, d1.
    const Case cases[] = {
        {"piece code 6", 8, 0x06}, {"piece code 15", 9, 0xF0}, {"result 3", 26, 3}, {"side 2", 27, 2}, {"reserved byte", 29, 1},
    };
    for (const Case& c : cases) {
        NnueRecord bad = good;
        bad.bytes[c.byte] = c.value;
        NnueSample sample;
        std::string error;
        EXPECT_FALSE(nnue_record_unpack(bad, sample, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    NnueRecord crowded = good;
    // The 16 code bytes have room for 32 nibbles, so 64 occupied squares cannot be described.
    for (int i = 0; i < 8; ++i) crowded.bytes[i] = 0xFF;  // 64 pieces
    NnueSample sample;
    std::string error;
    EXPECT_FALSE(nnue_record_unpack(crowded, sample, error));
}

TEST(NnueDataHeader, HeaderIsChecked) {
    unsigned char header[NNUE_DATA_HEADER_BYTES];
    nnue_data_header(header);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header), 8), "VELTDATA");
    EXPECT_EQ(nnue_data_check_header(header, sizeof header), "");
    EXPECT_NE(nnue_data_check_header(header, 15), "");
    // The untouched header passed above, so this byte alone causes the refusal.
    header[12] = 33;
    EXPECT_NE(nnue_data_check_header(header, sizeof header), "");
}

}  // namespace
