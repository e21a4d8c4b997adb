// SPDX-License-Identifier: GPL-3.0-or-later
// The "position" command and the board diagram of "d", driven through the
// built binary.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/engine_process.h"
#include "support/engine_texts.h"

using engine_test::after_banner;
using engine_test::run_engine;
using engine_test::START_DIAGRAM;

namespace {

// Sends "position" commands to the built engine and reads back the diagram of "d", whose "fen: "
// line tells which position was really set. Plain tests compare diagram text, and two
// parameterised suites hold the accepted commands with their resulting FEN and the refused ones
// with their message. Each run is a new process that begins at the start position. The FEN written
// back has five fields, ending with the half-move clock, so a move number given on input does not
// show. The shared position here stops after four fields so that cases can append counters, moves
// or surplus words.
const std::string KIWI = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

// The "fen: " line of the last diagram in the output.
std::string last_fen(const std::string& output) {
    // Searching from the end skips the diagrams of earlier commands.
    auto at = output.rfind("fen: ");
    // The whole output goes into the result, so a failed comparison shows what the engine printed
    // instead.
    if (at == std::string::npos) return "(no diagram) " + output;
    // 5 is the length of "fen: ". If no newline follows, the count becomes huge and substr stops
    // at the end of the text.
    return output.substr(at + 5, output.find('\n', at) - at - 5);
}

TEST(Diagram, StartPositionIsSetBeforeTheFirstCommand) {
    auto run = run_engine("d\n");
    // The whole output is compared, so a stray line before or after the diagram fails too.
    EXPECT_EQ(after_banner(run.output), START_DIAGRAM);
    EXPECT_EQ(run.status, 0);
}

TEST(Diagram, AfterTwoMovesShowsThePiecesTheClockAndTheSideToMove) {
    auto run = run_engine("position startpos moves e2e4 e7e5\nd\n");
    // Empty dark squares show as "+" and empty light ones as blanks: e7, just left by its pawn, is
    // dark, and e2 is light. The text stops at "hash: " so that the key itself is not pinned here.
    const std::string board =
        "  -----------------\n"
        "8| r n b q k b n r |\n"
        "7| p p p p + p p p |\n"
        "6|   +   +   +   + |\n"
        "5| +   +   p   +   |\n"
        "4|   +   + P +   + |\n"
        "3| +   +   +   +   |\n"
        "2| P P P P   P P P |\n"
        "1| R N B Q K B N R |\n"
        "  -----------------\n"
        "   A B C D E F G H\n"
        "\n"
        "hash: ";
    std::string out = after_banner(run.output);
    EXPECT_EQ(out.substr(0, board.size()), board);
    EXPECT_EQ(last_fen(out), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0");
    // The pawn on e7 passed over e6, but no white pawn can take there, so the line is left out and
    // the FEN has "-".
    EXPECT_EQ(out.find("en passant"), std::string::npos);
}

// The key kept up move by move must equal the key of the same position read
// from FEN, and the diagrams must agree to the last character.
TEST(Diagram, PlayedMovesAndTheSameFenGiveTheSameDiagram) {
    // The rows cover plain double steps, an en passant square, the en passant capture itself, and
    // knights that go home again. In the last one the pieces stand as at the start but the clock
    // is 4, so the clock has to be carried as well.
    struct Case {
        const char* moves;
        const char* fen;
    } cases[] = {
        {"e2e4 e7e5", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
        {"e2e4 d7d5 e4e5 f7f5", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3"},
        {"e2e4 d7d5 e4e5 f7f5 e5f6", "rnbqkbnr/ppp1p1pp/5P2/3p4/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 3"},
        {"g1f3 g8f6 f3g1 f6g8", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 4 3"},
    };
    for (const auto& c : cases) {
        // Two processes are used, so the position read from FEN cannot inherit anything from the
        // played one.
        auto played = run_engine(std::string("position startpos moves ") + c.moves + "\nd\n");
        auto loaded = run_engine(std::string("position fen ") + c.fen + "\nd\n");
        EXPECT_EQ(after_banner(played.output), after_banner(loaded.output)) << c.moves;
        // Two empty outputs would also be equal; this makes sure that a diagram was printed.
        EXPECT_NE(after_banner(played.output).find("hash: "), std::string::npos) << c.moves;
    }
}

TEST(Diagram, ShowsTheEnPassantSquareWhenAPawnCanTakeThere) {
    auto run = run_engine("position startpos moves e2e4 d7d5 e4e5 f7f5\nd\n");
    std::string out = after_banner(run.output);
    // After f7f5 the black pawn stands beside the white one on e5, which may take on f6.
    const std::string ranks =
        "8| r n b q k b n r |\n"
        "7| p p p   p   p p |\n"
        "6|   +   +   +   + |\n"
        "5| +   + p P p +   |\n";
    EXPECT_NE(out.find(ranks), std::string::npos) << out;
    // The leading newline demands that "en passant: f6" starts a line, with the "fen: " line
    // directly after it.
    EXPECT_NE(out.find("\nen passant: f6\nfen: rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0\n"), std::string::npos)
        << out;
}

// Each case: the commands, and the FEN that "d" writes back afterwards.
struct PositionCase {
    // Becomes part of the test's name, so it has to be unique in the suite and made of letters,
    // digits or underscores.
    const char* name;
    // May hold several lines; the test adds the last newline and the "d".
    std::string commands;
    std::string fen;
};
// Failures name the case, not its bytes.
void PrintTo(const PositionCase& c, std::ostream* out) { *out << c.name; }

// 149 rounds of 4 plies make 596, and the last four bring it to 600. Each round puts the knights
// back, so the final board depends on the last four moves alone. The pawn moves reset the clock
// and the two knight moves after them bring it to 2.
std::string six_hundred_plies() {
    std::string moves;
    for (int i = 0; i < 149; ++i) moves += "g1f3 g8f6 f3g1 f6g8 ";
    return moves + "e2e4 e7e5 g1f3 b8c6";
}

// The suite's name ties the test body to the list of cases below.
class Position : public ::testing::TestWithParam<PositionCase> {};

TEST_P(Position, WritesBackTheExpectedFen) {
    auto run = run_engine(GetParam().commands + "\nd\n");
    EXPECT_EQ(last_fen(run.output), GetParam().fen) << run.output;
    EXPECT_EQ(run.status, 0);
}

// Several cases first play a move so that a reset can be told from a command without effect:
// "position startpos moves" returns to the start, while "position fenx" keeps the pawn on e4. The
// clock is traced too: from 5, castling makes it 6 and the capture a6e2 sets it back to 0. Words
// after the sixth FEN field are dropped.
INSTANTIATE_TEST_SUITE_P(
    Commands, Position,
    ::testing::Values(
        PositionCase{"StartposWithMovesWordOnly", "position startpos moves e2e4\nposition startpos moves",
                     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0"},
        PositionCase{"StartposIsAPrefixMatch", "position startpos moves d2d4\nposition startposition movesxyz e2e4",
                     "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0"},
        PositionCase{"StartposWithoutMovesWordPlaysNothing", "position startpos e2e4 e7e5",
                     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0"},
        PositionCase{"UnknownWordLeavesThePosition", "position startpos moves e2e4\nposition fenx 8/8/8/8 w - -\nposition",
                     "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0"},
        PositionCase{"FenWithFourFields", "position fen " + KIWI,
                     "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0"},
        PositionCase{"FenWithFourFieldsAndMoves", "position fen " + KIWI + " moves e1g1",
                     "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R4RK1 b kq - 1"},
        PositionCase{"FenWithSixFieldsAndMoves", "position fen " + KIWI + " 5 20 moves e1g1 a6e2",
                     "r3k2r/p1ppqpb1/1n2pnp1/3PN3/1p2P3/2N2Q1p/PPPBbPPP/R4RK1 w kq - 0"},
        PositionCase{"FenFieldsStopAtSix", "position fen " + KIWI + " 7 30 extra",
                     "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 7"},
        PositionCase{"Promotion", "position fen 8/P6k/8/8/8/8/8/K7 w - - 0 1 moves a7a8n", "N7/7k/8/8/8/8/8/K7 b - - 0"},
        PositionCase{"CrlfLine", "position startpos moves e2e4 e7e5\r",
                     "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0"},
        PositionCase{"TrailingSpaceAndTab", "position startpos moves e2e4 e7e5 \t",
                     "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0"},
        PositionCase{"UpperCasePromotionLetter", "position fen 8/P6k/8/8/8/8/8/K7 w - - 0 1 moves a7a8N",
                     "N7/7k/8/8/8/8/8/K7 b - - 0"},
        // 600 plies, far beyond 512 words: the knights shuffle home 149 times,
        // then four moves; the position as stockfish writes it.
        PositionCase{"GameOf600Plies", "position startpos moves " + six_hundred_plies(),
                     "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Each case: the command, and the message it must end the program with.
struct FailureCase {
    const char* name;
    std::string commands;
    // All the output after the banner, with its newline.
    std::string message;
};
// Failures name the case, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// A fixture of its own, because its parameter type differs from that of the accepted commands.
class PositionFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PositionFailure, EndsWithTheMessageAndStatusOne) {
    // Had the engine read on, "readyok" would follow the message and the comparison would fail.
    auto run = run_engine(GetParam().commands + "\nisready\n");
    EXPECT_EQ(after_banner(run.output), GetParam().message);
    EXPECT_EQ(run.status, 1);
}

// The message names the move that failed: in "e2e4 e2e4" the first is played and the second
// refused, since Black is then to move. The last two cases supply fewer than four FEN fields, one
// because "moves" comes too early.
INSTANTIATE_TEST_SUITE_P(
    Commands, PositionFailure,
    ::testing::Values(
        FailureCase{"PawnMoveTooFar", "position startpos moves e2e5", "illegal move e2e5\n"},
        FailureCase{"EmptyOrigin", "position startpos moves e3e4", "illegal move e3e4\n"},
        FailureCase{"OpponentsPiece", "position startpos moves e7e5", "illegal move e7e5\n"},
        FailureCase{"SecondMoveIllegal", "position startpos moves e2e4 e2e4", "illegal move e2e4\n"},
        FailureCase{"NullMove", "position startpos moves a1a1", "illegal move a1a1\n"},
        FailureCase{"PromotionWithoutLetter", "position fen 8/P6k/8/8/8/8/8/K7 w - - moves a7a8", "illegal move a7a8\n"},
        FailureCase{"CastlingWithoutRights", "position fen " + std::string("r3k2r/8/8/8/8/8/8/R3K2R w - - moves e1g1"),
                    "illegal move e1g1\n"},
        FailureCase{"FenMovesAtTheSecondToken", "position fen moves e2e4", "FEN was not comprised of at least 4 parts\n"},
        FailureCase{"FenWithThreeFields", "position fen 8/8/8/8/8/8/8/K6k w -", "FEN was not comprised of at least 4 parts\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
