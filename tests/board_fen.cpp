// SPDX-License-Identifier: GPL-3.0-or-later
// FEN reading and writing, the board diagram and the refusals of bad FEN text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "board/notation.h"
#include "board/tables.h"
#include "board/types.h"
#include "support/engine_texts.h"

namespace {

// The lookup tables are built once, before the first test of the suite, because the tests compare
// boards with table entries as well as with FEN text.
struct Fen : ::testing::Test {
    static void SetUpTestSuite() { oracle_build_tables(); }
};

const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A placement takes at most 64 symbols and 7 slashes, so 128 bytes leave room for the other
// fields. The written text ends with the half-move clock. A sixth input field is dropped, so START
// does not come back unchanged.
std::string to_fen(const Board& board) {
    char buffer[128];
    parsing_to_fen(board, buffer);
    return buffer;
}

int sq(const char* text) { return parsing_square_from_uci(text); }

// require prints to standard output; death tests match standard error.
void stdout_to_stderr() { dup2(2, 1); }

// Puts a backslash before each regular expression metacharacter so that a message matches
// literally: "symbol(s)" becomes "symbol\(s\)". Newlines pass through unchanged.
std::string quoted(const std::string& text) {
    std::string pattern;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The pattern is anchored at both ends, so extra output before or after the message also fails the
// test. The reader runs in the child process of the death test, where redirecting output and
// exiting leave the test program untouched.
void expect_refused(const std::string& fen, const std::string& message) {
    // built by appending: g++ 12 warns (-Wrestrict) about "^" + std::string&& when inlined
    std::string pattern = "^";
    pattern += quoted(message);
    pattern += '$';
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            parsing_from_fen(fen.c_str());
        },
        ::testing::ExitedWithCode(1), pattern)
        << fen;
}

TEST_F(Fen, StartPosition) {
    Board b = parsing_from_fen(START);
    const piecetype first_rank[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
    for (int f = 0; f < 8; ++f) {
        // Squares count from a1 = 0 along the ranks, so 56 + f is the eighth rank. The same piece
        // type is expected for both colours because squares holds no colour; that is kept in
        // sides.
        EXPECT_EQ(b.squares[f], first_rank[f]);
        EXPECT_EQ(b.squares[56 + f], first_rank[f]);
        EXPECT_EQ(b.squares[8 + f], PAWN);
        EXPECT_EQ(b.squares[48 + f], PAWN);
        for (int r = 2; r < 6; ++r) EXPECT_EQ(b.squares[8 * r + f], EMPTY);
    }
    // Rights are stored as the set of rook squares, here a1, h1, a8 and h8, not as four flags.
    EXPECT_EQ(b.history[0].castling, bb_square(0) | bb_square(7) | bb_square(56) | bb_square(63));
    EXPECT_EQ(b.history[0].en_passant, 0u);
    EXPECT_EQ(b.history[0].captured, 0);
    EXPECT_EQ(b.ply, 0);
    EXPECT_EQ(b.side_to_move, WHITE);
    EXPECT_EQ(b.root_color, WHITE);
    EXPECT_EQ(to_fen(b), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0");
    // Attack list: king, the two pawn entries, then queen, rooks, bishops, knights.
    const Side& white = b.sides[WHITE];
    // One king entry, two for all the pawns together, one queen, and two each of rooks, bishops
    // and knights: 1 + 2 + 1 + 6 = 10.
    ASSERT_EQ(white.attack_count, 10);
    const Bitboard occupied = b.sides[WHITE].occupied | b.sides[BLACK].occupied;
    // The pieces' squares in list order (0 stands for a pawn entry): e1, -, -, d1, a1, h1, c1, f1, b1, g1.
    const int square[10] = {4, 0, 0, 3, 0, 7, 2, 5, 1, 6};
    EXPECT_EQ(white.attack_list[0].targets, oracle_king_attacks[square[0]]);
    EXPECT_EQ(white.attack_list[3].targets, bb_queen_attacks(square[3], occupied));
    for (int i = 4; i < 6; ++i) EXPECT_EQ(white.attack_list[i].targets, bb_rook_attacks(square[i], occupied)) << i;
    for (int i = 6; i < 8; ++i) EXPECT_EQ(white.attack_list[i].targets, bb_bishop_attacks(square[i], occupied)) << i;
    for (int i = 8; i < 10; ++i) EXPECT_EQ(white.attack_list[i].targets, oracle_knight_attacks[square[i]]) << i;
    // A step toward the a-file adds 7: b2 (9) reaches a3 (16) and h2 (15) reaches g3 (22). The
    // a-pawn has no such capture, so h3 is missing from the set. The other direction adds 9 and
    // misses a3 in the same way.
    EXPECT_EQ(white.attack_list[1].targets, 0x7F0000ull);  // toward the a-file
    EXPECT_EQ(white.attack_list[2].targets, 0xFE0000ull);  // toward the h-file
    EXPECT_EQ(white.attack_list[8].targets, oracle_knight_attacks[1]);
    // Squares held by white's own pieces count as attacked. Ranks 2 and 3 are full, while the
    // first rank gives 7E because nothing defends the corners a1 and h1.
    EXPECT_EQ(white.attacks, 0xFFFF7Eull);
}

TEST_F(Fen, DiagramOfTheStartPosition) {
    Board b = parsing_from_fen(START);
    ::testing::internal::CaptureStdout();
    parsing_printboard(b);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), engine_test::START_DIAGRAM);
}

TEST_F(Fen, DiagramShowsTheEnPassantSquare) {
    Board b = parsing_from_fen("8/8/8/2k5/2pP4/4K3/8/8 b - d3");
    ::testing::internal::CaptureStdout();
    parsing_printboard(b);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nen passant: d3\nfen: 8/8/8/2k5/2pP4/4K3/8/8 b - d3 0\n"), std::string::npos) << out;
}

TEST_F(Fen, WrittenBackAsRead) {
    // These texts are already in the form the writer produces, with five fields and full ranks, so
    // they must come back character for character.
    for (const char* fen :
         {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0",
          "4k3/8/8/8/8/8/8/R3K2R b Kq - 17", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0"}) {
        EXPECT_EQ(to_fen(parsing_from_fen(fen)), fen);
    }
}

TEST_F(Fen, EnPassantSquareOnlyWhenACaptureIsPossible) {
    Board recorded = parsing_from_fen("8/8/8/2k5/2pP4/4K3/8/8 b - d3");
    EXPECT_EQ(recorded.history[0].en_passant, bb_square(sq("d3")));
    // The reader does not work out a missing en passant square from the pawns. The two keys
    // therefore differ by exactly one table entry, for d3 (19) the one at 768 + 19 = 787.
    Board without = parsing_from_fen("8/8/8/2k5/2pP4/4K3/8/8 b - -");
    EXPECT_EQ(recorded.history[0].hash, without.history[0].hash ^ hashes[768 + sq("d3")]);
    EXPECT_EQ(parsing_from_fen("8/8/8/2k5/2pP4/4K3/8/8 w - d6").history[0].en_passant, 0u);
    Board no_pawn = parsing_from_fen("4k3/8/8/8/8/8/8/4K3 w - e3");
    EXPECT_EQ(no_pawn.history[0].en_passant, 0u);
    EXPECT_EQ(to_fen(no_pawn), "4k3/8/8/8/8/8/8/4K3 w - - 0");
    // The double-pushed pawn must stand behind the square, which (and the
    // square it came from) must be empty.
    EXPECT_EQ(parsing_from_fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6").history[0].en_passant, bb_square(sq("d6")));
    // Each of the next three positions breaks one condition of the accepted one: the black pawn
    // stands on c5 instead of d5, a knight occupies d6 itself, or a knight occupies d7, where the
    // pawn came from.
    EXPECT_EQ(parsing_from_fen("4k3/8/8/2p1P3/8/8/8/4K3 w - d6").history[0].en_passant, 0u);
    EXPECT_EQ(parsing_from_fen("4k3/8/3n4/3pP3/8/8/8/4K3 w - d6").history[0].en_passant, 0u);
    EXPECT_EQ(parsing_from_fen("4k3/3n4/8/3pP3/8/8/8/4K3 w - d6").history[0].en_passant, 0u);
    EXPECT_EQ(parsing_from_fen("4k3/8/8/8/3pP3/8/8/4K3 w - d3").history[0].en_passant, 0u);  // wrong rank
    // Text off the board names no square.
    for (const char* field : {"z6", "d9", "i9", "d0"})
        EXPECT_EQ(parsing_from_fen((std::string("4k3/8/8/3pP3/8/8/8/4K3 w - ") + field).c_str()).history[0].en_passant, 0u)
            << field;
}

TEST_F(Fen, CastlingClockAndShortRanks) {
    Board kq = parsing_from_fen("r3k2r/8/8/8/8/8/8/R3K2R w Kq -");
    EXPECT_EQ(kq.history[0].castling, bb_square(7) | bb_square(56));
    EXPECT_EQ(to_fen(kq), "r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0");
    // A dash ends the field, so the letters after it add no rights.
    EXPECT_EQ(parsing_from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQ-kq -").history[0].castling, bb_square(0) | bb_square(7));
    // In standard mode the letters alone set the rights, even when the rooks are absent.
    EXPECT_EQ(parsing_from_fen("4k3/8/8/8/8/8/8/4K3 w KQkq -").history[0].castling, 0x8100000000000081ull);
    EXPECT_EQ(parsing_from_fen("4k3/8/8/8/8/8/8/4K3 w - -").history[0].castling, 0u);

    // The reader keeps the clock modulo 256, so 300 becomes 300 - 256 = 44. A dash or an absent
    // field reads as 0.
    EXPECT_EQ(parsing_from_fen("4k3/8/8/8/8/8/8/4K3 w - - 300 1").halfmove_clock, 44);
    EXPECT_EQ(parsing_from_fen("4k3/8/8/8/8/8/8/4K3 w - - 37").halfmove_clock, 37);
    EXPECT_EQ(parsing_from_fen("4k3/8/8/8/8/8/8/4K3 w - - -").halfmove_clock, 0);
    EXPECT_EQ(parsing_from_fen("4k3/8/8/8/8/8/8/4K3 w - -").halfmove_clock, 0);
    // Leading, repeated and trailing spaces separate fields without creating empty ones.
    Board four = parsing_from_fen(" 4k3/8/8/8/8/8/8/4K3   b  - - ");
    Board six = parsing_from_fen("4k3/8/8/8/8/8/8/4K3 b - - 0 1");
    EXPECT_EQ(four.history[0].hash, six.history[0].hash);
    EXPECT_EQ(four.side_to_move, BLACK);

    // A rank that ends early is filled with empty squares: "k1p1K" covers files a to e, and
    // writing it adds the missing 3.
    Board short_rank = parsing_from_fen("8/8/2p/k1p1K/p1P/P/8/8 w - -");
    EXPECT_EQ(short_rank.squares[sq("e5")], KING);
    EXPECT_EQ(short_rank.squares[sq("f5")], EMPTY);
    EXPECT_EQ(to_fen(short_rank), "8/8/2p5/k1p1K3/p1P5/P7/8/8 w - - 0");
    EXPECT_EQ(to_fen(parsing_from_fen("8/8/8/8/8/8/8/4K2k w - -")), "8/8/8/8/8/8/8/4K2k w - - 0");
}

TEST_F(Fen, MalformedTextEndsTheProgramWithItsMessage) {
    expect_refused("8/8/8/8/8/8/8/8 w", "FEN was not comprised of at least 4 parts: '8/8/8/8/8/8/8/8 w'\n");
    // The message quotes only the first rank, not the whole placement. An empty rank is not
    // counted, so the double slash in the next text leaves seven.
    expect_refused("8/8/8/8/8/8/8 w - -", "FEN board was not comprised of 8 ranks: '8'\n");
    expect_refused("4k3/8//8/8/8/8/4K3 w - -", "FEN board was not comprised of 8 ranks: '4k3'\n");
    expect_refused("4k3/8/8/8/8/8/8/8/4K3 w - -", "FEN board was not comprised of 8 ranks: '4k3'\n");
    expect_refused("4k3/8/8/8/8/8/8/111111111 w - -", "FEN rank could not be parsed\n");
    // The digits and letters add up to 4 + 1 + 3 + 1 = 9 files, one too many.
    expect_refused("4k3/8/8/8/8/8/8/4K3p w - -", "FEN rank could not be parsed\n");
    expect_refused("4k3/8/8/8/8/8/8/4K2x w - -", "FEN unknown symbol: x\n");
    expect_refused("4k3/8/8/8/8/8/8/4K20 w - -", "FEN unknown symbol: 0\n");
    expect_refused("4k3/8/8/8/8/8/8/4K9 w - -", "FEN unknown symbol: 9\n");
    expect_refused("4k3/8/8/8/8/8/8/4K3 W - -", "FEN unknown symbol: W\n");
    expect_refused("4k3/8/8/8/8/8/8/4K3 w KQz -", "FEN unknown symbol(s): KQz\n");
    // One character is too short for a square and ends the program, whereas two characters off the
    // board, such as "z6", just give no en passant square.
    expect_refused("4k3/8/8/8/8/8/8/4K3 w - e", "illegal uci square: e");
}

TEST_F(Fen, FieldEntryNeedsFourFields) {
    auto three_fields = [] {
        stdout_to_stderr();
        char placement[] = "4k3/8/8/8/8/8/8/4K3", side[] = "w", castling[] = "-";
        // This entry takes fields that are already split, so its message has no original text to
        // quote.
        char* fields[] = {placement, side, castling};
        parsing_from_fen_parts(fields, 3);
    };
    EXPECT_EXIT(three_fields(), ::testing::ExitedWithCode(1), "^FEN was not comprised of at least 4 parts\n$");
}

// Positions no game can reach in ways the rules core cannot survive.
TEST_F(Fen, UnreachableMaterialIsRefused) {
    const std::string kings = "FEN does not have exactly one king per side\n";
    expect_refused("8/8/8/8/8/8/8/4K3 w - -", kings);
    expect_refused("4k3/8/8/8/8/8/8/8 b - -", kings);
    expect_refused("4k3/8/8/8/8/8/8/3KK3 w - -", kings);
    expect_refused("3kk3/8/8/8/8/8/8/4K3 w - -", kings);
    // There are 16 pawns here too, but the limit on pieces is reported first.
    expect_refused("4k3/8/8/8/8/PPPPPPPP/PPPPPPPP/RNBQKBNR w - -", "FEN has more than 16 pieces for one side\n");
    // Nine pawns and a king stay within 16 pieces, so only the pawn limit is broken.
    expect_refused("4k3/8/8/8/P7/PPPPPPPP/8/4K3 w - -", "FEN has more than 8 pawns for one side\n");
    expect_refused("4k3/8/8/8/8/8/PPPPPPPP/QQ2K3 w - -", "FEN has more promoted pieces than missing pawns for one side\n");
    // Four knights are two more than the starting pair, but with seven pawns only one is missing.
    expect_refused("nnnnk3/8/8/8/8/8/ppppppp1/4K3 w - -", "FEN has more promoted pieces than missing pawns for one side\n");
    // As many promoted pieces as missing pawns is fine.
    Board queens = parsing_from_fen("4k3/8/8/8/8/8/PPPPPP2/QQQ1K3 w - -");
    // Two extra queens match two missing pawns. The list holds the king, two pawn entries and
    // three queens.
    EXPECT_EQ(queens.sides[WHITE].attack_count, 6);
    Board most = parsing_from_fen("QQQQQQQQ/QRRBBNN1/8/8/8/8/8/k3K3 w - -");
    // The two pawn entries are there even without pawns: 16 pieces + 2 = 18.
    EXPECT_EQ(most.sides[WHITE].attack_count, 18);
}

TEST_F(Fen, SquareText) {
    // The number is 8 * (rank - 1) + file, so e3 gives 8 * 2 + 4 = 20. Characters after the second
    // are ignored.
    EXPECT_EQ(parsing_square_from_uci("e3"), 20);
    EXPECT_EQ(parsing_square_from_uci("a1"), 0);
    EXPECT_EQ(parsing_square_from_uci("h8xyz"), 63);
    // The same sum is applied off the board: i1 gives 8, which is also a2, and a9 gives 64, one
    // past h8. A caller must check the range itself.
    EXPECT_EQ(parsing_square_from_uci("i1"), 8);
    EXPECT_EQ(parsing_square_from_uci("a9"), 64);
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            parsing_square_from_uci("e");
        },
        ::testing::ExitedWithCode(1), "^illegal uci square: e$");
}

}  // namespace
