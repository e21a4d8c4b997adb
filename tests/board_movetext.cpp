// SPDX-License-Identifier: GPL-3.0-or-later
// UCI move text: reading, writing and the legality check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "board/notation.h"
#include "board/tables.h"
#include "board/types.h"

namespace {

// Ties the packed 16-bit move to its text in both directions, then to a position. Text is parsed
// into moves and compared with exact bit patterns, and packed moves are printed and compared with
// exact strings. In between, parsed moves are checked against boards built from FEN, since text
// that reads well may still be illegal there. The fixture builds the shared tables once, before
// the first test of the suite runs.
struct MoveText : ::testing::Test {
    static void SetUpTestSuite() { oracle_build_tables(); }
};

const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// parsing_printmove writes to stdout, so the text is captured there; the flush moves buffered
// output into the capture before it is read back.
std::string printed(Move m) {
    ::testing::internal::CaptureStdout();
    parsing_printmove(m);
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

std::string printed_extra(const Board& b, MoveEntry e) {
    ::testing::internal::CaptureStdout();
    parsing_printmove_extra(b, e);
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

TEST_F(MoveText, Reading) {
    // The origin fills the low six bits and the target the next six, with a1 = 0: e2 is 12 and e4
    // is 28, so 28 * 64 + 12 = 0x70C. A promotion code sits above them, from 1 for the queen to 4
    // for the knight.
    EXPECT_EQ(parsing_move_from_uci("e2e4"), 0x70C);
    EXPECT_EQ(parsing_move_from_uci("e7e8q"), 0x1F34);
    EXPECT_EQ(parsing_move_from_uci("e7e8r"), 0x2F34);
    EXPECT_EQ(parsing_move_from_uci("e7e8b"), 0x3F34);
    EXPECT_EQ(parsing_move_from_uci("e7e8n"), 0x4F34);
    // A king letter or a sixth character is not refused: the move comes back with no promotion
    // bits.
    EXPECT_EQ(parsing_move_from_uci("e7e8k"), 0xF34);
    EXPECT_EQ(parsing_move_from_uci("e7e8qq"), 0xF34);
    // GUIs may write the promotion letter in upper case
    EXPECT_EQ(parsing_move_from_uci("e7e8Q"), 0x1F34);
    EXPECT_EQ(parsing_move_from_uci("e7e8N"), 0x4F34);
    EXPECT_EQ(parsing_move_from_uci("e1g1"), MOVE_WHITE_KINGSIDE);
    EXPECT_EQ(parsing_move_from_uci("a1a1"), NO_MOVE);
}

// Text that names no square or no promotion piece is refused before it can be played.
TEST_F(MoveText, RefusedText) {
    for (const char* text : {"e2e", "", "i1a3", "e9e4", "e2z4", "e7e8x", "e7e8p", "e7e8P", "e2e0"}) {
        // Refusal ends the process with code 1, so each text runs in a child process. The matcher
        // reads only stderr, hence the dup2 that sends stdout there.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                parsing_move_from_uci(text);
            },
            ::testing::ExitedWithCode(1), std::string("^illegal uci move: ") + text + "$")
            << text;
    }
}

TEST_F(MoveText, LegalityCheck) {
    const Board start = parsing_from_fen(START);
    EXPECT_TRUE(parsing_is_valid_move(start, parsing_move_from_uci("e2e4")));
    EXPECT_TRUE(parsing_is_valid_move(start, parsing_move_from_uci("g1f3")));
    EXPECT_FALSE(parsing_is_valid_move(start, parsing_move_from_uci("e2e5")));
    EXPECT_FALSE(parsing_is_valid_move(start, parsing_move_from_uci("e1g1")));
    EXPECT_FALSE(parsing_is_valid_move(start, NO_MOVE));
    const Board promotion = parsing_from_fen("8/4P3/8/8/8/8/k7/4K3 w - -");
    EXPECT_FALSE(parsing_is_valid_move(promotion, parsing_move_from_uci("e7e8")));
    EXPECT_TRUE(parsing_is_valid_move(promotion, parsing_move_from_uci("e7e8r")));
    const Board castle = parsing_from_fen("4k3/8/8/8/8/8/8/4K2R w K -");
    EXPECT_TRUE(parsing_is_valid_move(castle, MOVE_WHITE_KINGSIDE));
    // Castling is accepted only as the king's two-square step, not as the king moving onto its
    // rook.
    EXPECT_FALSE(parsing_is_valid_move(castle, parsing_move_from_uci("e1h1")));
    const Board mated = parsing_from_fen("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    // f2 is empty, but the queen on h4 attacks it through g3.
    EXPECT_FALSE(parsing_is_valid_move(mated, parsing_move_from_uci("e1f2")));
}

TEST_F(MoveText, Writing) {
    EXPECT_EQ(printed(0x1F34), "e7e8q");
    EXPECT_EQ(printed(0x184), "e1g1");
    EXPECT_EQ(printed(NO_MOVE), "a1a1");
    EXPECT_EQ(printed(make_move(52, 60, BISHOP)), "e7e8b");
    // Code 5 is printed as a letter although reading refuses that same text.
    EXPECT_EQ(printed(make_move(52, 60, 5)), "e7e8p");
    EXPECT_EQ(printed(make_move(52, 60, 6)), "e7e8");  // no piece: no letter
    EXPECT_EQ(printed(make_move(52, 60, 7)), "e7e8");
}

TEST_F(MoveText, WritingWithExtras) {
    const Board start = parsing_from_fen(START);
    EXPECT_EQ(printed_extra(start, make_entry(parsing_move_from_uci("b1c3"), 12)), "b1c3 n [value = 12]");
    EXPECT_EQ(printed_extra(start, make_entry(parsing_move_from_uci("e2e4"), -300)), "e2e4 p [value = -300]");
    // e4 is empty in the start position, so a dash replaces the piece letter.
    EXPECT_EQ(printed_extra(start, make_entry(parsing_move_from_uci("e4e5"), 0)), "e4e5 - [value = 0]");
    const Board capture = parsing_from_fen("4k3/8/2n5/8/B7/8/8/4K3 w - -");
    EXPECT_EQ(printed_extra(capture, make_entry(parsing_move_from_uci("a4c6"), 745)), "a4c6 b [value = 745] [capture = n]");
    const Board en_passant = parsing_from_fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6");
    // The capture note depends on the target square, and d6 is empty in an en passant capture.
    EXPECT_EQ(printed_extra(en_passant, make_entry(parsing_move_from_uci("e5d6"), 5)), "e5d6 p [value = 5]");
}

}  // namespace
