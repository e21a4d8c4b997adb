// SPDX-License-Identifier: GPL-3.0-or-later
// The SAN reader: the moves EPD files name, and the texts it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "board/notation.h"
#include "board/tables.h"
#include "board/types.h"
#include "diag/diag.h"

namespace {

// Reads moves in standard algebraic notation on given positions and compares them with the
// expected coordinate moves, or with the exact refusal. Two tables drive the two tests. Accepted
// texts are parsed in the test process and turned back into text for comparison. Refused texts end
// the process, so each of them runs in a death test's child. The attack tables must be built
// before either kind of parsing.
const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class SanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The static initialiser runs once per process, so the tables are not rebuilt when the
        // suite is set up again, as happens with repeated test runs.
        static bool built = (oracle_build_tables(), true);
        (void)built;
    }
};

std::string move_text(Move move) {
    // The longest coordinate move, such as e7e8q, needs five characters and the closing null.
    char text[8];
    parsing_move_to_text(move, text);
    return text;
}

// Parses the FEN afresh for each text, so no case can affect the next. The result includes the
// promotion letter, which lets e8=Q+ be told from an underpromotion.
std::string read_san(const char* fen, const char* san) {
    Board board = parsing_from_fen(fen);
    return move_text(parsing_move_from_san(board, san));
}

// Runs in the death test's child: the message of require goes to standard
// output, which is pointed at the standard error that the death test reads.
void read_san_to_stderr(const char* fen, const char* san) {
    // This must come before the parsing, since the message is printed there and the process then
    // ends. If the text is accepted instead, the function returns and the death test fails.
    dup2(2, 1);
    Board board = parsing_from_fen(fen);
    parsing_move_from_san(board, san);
    std::fflush(stdout);
}

// The name only labels a failure. The move is in coordinate form, so castling is given as the
// king's step: O-O for White is e1g1.
struct SanCase {
    const char* name;
    const char* fen;
    const char* san;
    const char* move;
};

// Expected moves checked against an independent move-text library, except
// the ambiguous case, where the lowest origin square is the rule.
const SanCase SAN_CASES[] = {
    {"file_disambiguation_b", "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nbd2", "b1d2"},
    {"file_disambiguation_f", "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nfd2", "f3d2"},
    {"rank_disambiguation_1", "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "R1a3", "a1a3"},
    {"rank_disambiguation_5", "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "R5a3", "a5a3"},
    {"full_origin_square", "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nf3d2", "f3d2"},
    {"pawn_capture_c", "4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "cxd5", "c4d5"},
    {"pawn_capture_e", "4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "exd5", "e4d5"},
    {"black_pawn_capture", "4k3/8/8/3p4/2P1P3/8/8/4K3 b - - 0 1", "dxc4", "d5c4"},
    {"en_passant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", "exd6", "e5d6"},
    {"black_en_passant", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 2", "dxe3", "d4e3"},
    {"nearer_pawn_white", "4k3/8/8/8/8/4P3/4P3/4K3 w - - 0 1", "e4", "e3e4"},
    {"nearer_pawn_black", "4k3/4p3/4p3/8/8/8/8/4K3 b - - 0 1", "e5", "e6e5"},
    {"double_push", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e4", "e2e4"},
    {"black_knight", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", "Nf6", "g8f6"},
    {"promotion_check", "3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=Q+", "e7e8q"},
    {"promotion_capture_check", "3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "exd8=Q+", "e7d8q"},
    {"underpromotion_capture", "3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "exd8=N", "e7d8n"},
    {"black_underpromotion_check", "4k3/8/8/8/8/8/5p2/7K b - - 0 1", "f1=R+", "f2f1r"},
    {"promotion_without_equals", "3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8Q+", "e7e8q"},
    {"white_king_side", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O", "e1g1"},
    {"white_queen_side", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O-O", "e1c1"},
    {"black_king_side", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O+", "e8g8"},
    {"black_queen_side", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O-O", "e8c8"},
    {"castling_with_zeros", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "0-0", "e1g1"},
    {"pinned_lower_candidate", "4k3/8/8/8/8/5N2/8/KN5r w - - 0 1", "Nd2", "f3d2"},
    {"mate_sign_and_terminator", "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", "Qxf7#;", "h5f7"},
    {"king_step", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "Kd2", "e1d2"},
    {"annotated", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Nf3!?", "g1f3"},
    {"ambiguous_takes_lowest", "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nd2", "b1d2"},
};

TEST_F(SanTest, ReadsTheMoveEachTextNames) {
    // In the pinned case the knight on b1 shields its king on a1 from the rook on h1, so Nd2 must
    // mean the knight on f3 although b1 is the lower square. Where both knights may move, b1
    // (square 1) wins over f3 (square 21). With pawns on e2 and e3, e4 is the move of the nearer
    // one.
    for (const SanCase& c : SAN_CASES) EXPECT_EQ(read_san(c.fen, c.san), c.move) << c.name << ": " << c.san;
}

// The message is the complete expected output, not a pattern. Some messages end with a newline and
// others do not, and that difference counts.
struct SanErrorCase {
    const char* name;
    const char* fen;
    const char* san;
    const char* message;
};

// Length is judged on the whole text: the seven characters of exd8=Q+ are accepted above, while
// eight are refused here even with a check sign among them. Texts left with fewer than two square
// characters get a different message, which ends with what remains: "e" leaves e, and "Nx+" leaves
// nothing once the piece letter and the signs are gone.
const SanErrorCase SAN_ERRORS[] = {
    {"eight_characters", START, "Nbd7xe5+", "san parse error: move string was too long"},
    {"five_square_characters", START, "Nb1d2c", "san parse error\n"},
    {"no_piece_reaches_target", START, "Nd4", "san parse error\n"},
    {"no_pawn_behind_target", START, "e5", "san parse error\n"},
    {"illegal_full_move", START, "e2e5", "san parse error\n"},
    {"own_piece_on_target", START, "Ke2", "san parse error\n"},
    {"promotion_missing", "3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8", "san parse error\n"},
    {"promotion_to_king", "3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=K", "san parse error\n"},
    {"only_candidate_pinned", "4k3/8/8/8/8/8/8/KN5r w - - 0 1", "Nd2", "san parse error\n"},
    {"castling_as_king_step", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "Kg1", "san parse error\n"},
    {"two_letters", START, "hh", "san parse error\n"},
    {"two_digits", START, "N33", "san parse error\n"},
    {"target_not_a_square", START, "Nab", "san parse error\n"},
    {"origin_not_a_square", START, "hhe4", "san parse error\n"},
    {"target_of_four_not_a_square", START, "e2ee", "san parse error\n"},
    {"one_square_character", START, "e", "illegal uci square: e"},
    {"no_square_character", START, "Nx+", "illegal uci square: "},
    {"empty_text", START, "", "illegal uci square: "},
};

TEST_F(SanTest, RefusesWithTheMessageAndStatusOne) {
    // The child must exit with status 1 and its whole error output must equal the message, so any
    // additional output fails the case too.
    for (const SanErrorCase& c : SAN_ERRORS)
        EXPECT_EXIT(read_san_to_stderr(c.fen, c.san), ::testing::ExitedWithCode(1), ::testing::Eq(std::string(c.message)))
            << c.name << ": " << c.san;
}

}  // namespace
