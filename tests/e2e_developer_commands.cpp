// SPDX-License-Identifier: GPL-3.0-or-later
// The developer commands of the rules core ("d", "do", "perft", "pf",
// "test"), driven through the built binary.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/engine_texts.h"

using engine_test::after_banner;
using engine_test::run_engine;
using engine_test::START_DIAGRAM;

namespace {

// Feeds the engine whole command scripts and checks the text after the banner and the exit status.
// Commands of one script run in order in one process, so the earlier ones set the board that
// "perft", "do" or "d" then works on. Perft output is split by lines_of and its last line judged
// by is_total_line; boards are compared through last_fen. A refused command ends the program with
// status 1, so a trailing "d" or "isready" that prints nothing proves the stop. Tests of "do"
// after a search replay the printed move in a second run and compare the boards.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Takes the last diagram, so earlier ones in the same output do not matter. Without a diagram it
// returns the output behind a marker, which matches no expected FEN and shows up in the failure
// message.
std::string last_fen(const std::string& output) {
    auto at = output.rfind("fen: ");
    if (at == std::string::npos) return "(no diagram) " + output;
    return output.substr(at + 5, output.find('\n', at) - at - 5);
}

// "total = N", with " (time = S.SSSs mps = M)" when at least a millisecond passed.
::testing::AssertionResult is_total_line(const std::string& line, const std::string& total) {
    const std::string plain = "total = " + total;
    bool ok = line == plain;
    // The 9 is the length of " (time = ". The prefix is compared first, so back() is not reached
    // for an empty line.
    if (!ok && line.compare(0, plain.size() + 9, plain + " (time = ") == 0 && line.back() == ')') {
        const std::string rest = line.substr(plain.size() + 9);  // S.SSSs mps = M)
        auto dot = rest.find('.'), s = rest.find("s mps = ");
        // For "0.012s mps = 34)" dot is 1 and s is 5, which leaves room for three decimals. The
        // digits start at s + 8 = 13, and the first non-digit must be the closing bracket at 15,
        // the last character. The size test demands at least one digit: without any, the size
        // would be exactly s + 9.
        ok = dot != std::string::npos && s == dot + 4 && dot > 0 &&
             rest.find_first_not_of("0123456789", s + 8) == rest.size() - 1 && rest.size() > s + 9;
    }
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "'" << line << "' is not the total line for " << total;
}

// Without a depth, perft counts one ply, so each move stands for 1. The order is part of the
// check: double pawn steps, single steps, then knight moves.
TEST(Perft, WithoutDepthListsTheStartMovesInGenerationOrder) {
    auto run = run_engine("perft\n");
    const std::vector<std::string> moves = {"a2a4", "b2b4", "c2c4", "d2d4", "e2e4", "f2f4", "g2g4", "h2h4", "a2a3", "b2b3",
                                            "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3", "b1a3", "b1c3", "g1f3", "g1h3"};
    auto lines = lines_of(after_banner(run.output));
    // Twenty moves and the total. This must be an ASSERT, since the lines are indexed below.
    ASSERT_EQ(lines.size(), 21u) << run.output;
    for (size_t i = 0; i < moves.size(); ++i) EXPECT_EQ(lines[i], moves[i] + " = 1");
    EXPECT_TRUE(is_total_line(lines[20], "20"));
    EXPECT_EQ(run.status, 0);
}

TEST(Perft, DepthTwoCountsEachSubtree) {
    auto run = run_engine("perft 2\n");
    auto lines = lines_of(after_banner(run.output));
    ASSERT_EQ(lines.size(), 21u) << run.output;
    EXPECT_EQ(lines[0], "a2a4 = 20");
    EXPECT_EQ(lines[19], "g1h3 = 20");
    // Black has 20 replies to each of the 20 first moves, hence 400.
    EXPECT_TRUE(is_total_line(lines[20], "400"));
}

// Counts of positions set by "position", "pf" and "do"; the expected totals
// are the well-known perft figures.
TEST(Perft, CountsThePositionTheOtherCommandsSet) {
    // Depth 0 counts the position itself, hence 1; after d8h4 White is mated and has no move,
    // hence 0. The FENs may stop after four fields, and words behind the sixth are ignored.
    struct Case {
        std::string commands;
        std::string total;
    } cases[] = {
        {"perft 3", "8902"},
        {"position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -\nperft 2", "2039"},
        {"pf r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1 ignored words\nperft 1", "48"},
        {"pf 8/8/8/2k5/2pP4/4K3/8/8 b - d3\nperft 3", "333"},
        {"do e2e4\ndo e7e5\nperft 1", "29"},
        {"position startpos moves f2f3 e7e5 g2g4 d8h4\nperft 1", "0"},
        {"perft 0", "1"},
    };
    for (const auto& c : cases) {
        auto run = run_engine(c.commands + "\n");
        auto lines = lines_of(after_banner(run.output));
        ASSERT_FALSE(lines.empty()) << c.commands;
        // Just the total is compared here; the lines for single moves come before it.
        EXPECT_TRUE(is_total_line(lines.back(), c.total)) << c.commands;
        EXPECT_EQ(run.status, 0) << c.commands;
    }
}

TEST(Perft, ADepthThatIsNotANumberEndsTheProgram) {
    auto run = run_engine("perft x3\nisready\n");
    // The message is the whole output: no "readyok" follows, so the program ended before the next
    // command.
    EXPECT_EQ(after_banner(run.output), "'x3' was not a digit\n");
    EXPECT_EQ(run.status, 1);
}

TEST(Perft, ADepthBeyondThePlyRingIsRefused) {
    auto run = run_engine("perft 99999999999999999999\nisready\n");
    // The number does not fit into 64 bits, yet the message repeats it as typed, so it must not
    // wrap round to a small depth that would pass.
    EXPECT_EQ(after_banner(run.output), "perft depth 99999999999999999999 is deeper than 255\n");
    EXPECT_EQ(run.status, 1);
}

// "do" plays what it is given, legal or not, as long as the board stays sound.
TEST(Do, PlaysMovesTheGeneratorWouldNotProduce) {
    // The expected FENs end with the half-move clock: the pawn move e2e5 and the capture d1d7 set
    // it to 0, while g1f3 after two pawn moves makes it 1. Castling must bring the rook along, but
    // e1e3 is a plain king move. The last case shows that a bare "do" without a search leaves the
    // board alone.
    struct Case {
        std::string commands;
        std::string fen;
    } cases[] = {
        {"do e2e5", "rnbqkbnr/pppppppp/8/4P3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0"},
        {"do e2e4\ndo e7e5\ndo g1f3", "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1"},
        {"do d1d7", "rnbqkbnr/pppQpppp/8/8/8/8/PPPPPPPP/RNB1KBNR b KQkq - 0"},
        {"pf r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1\ndo e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1"},
        {"pf r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1\ndo e8c8", "2kr3r/8/8/8/8/8/8/R3K2R w KQ - 1"},
        {"pf 4k3/8/8/8/8/8/8/4K3 w - - 0 1\ndo e1e3", "4k3/8/8/8/8/4K3/8/8 b - - 1"},
        {"do e2e4\ndo", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0"},
    };
    for (const auto& c : cases) {
        auto run = run_engine(c.commands + "\nd\n");
        EXPECT_EQ(last_fen(run.output), c.fen) << c.commands;
        EXPECT_EQ(run.status, 0) << c.commands;
    }
}

TEST(Do, WithoutAMoveAndWithoutASearchChangesNothing) {
    auto run = run_engine("do\nd\n");
    // The comparison covers the whole output, so the bare "do" may not print anything either.
    EXPECT_EQ(after_banner(run.output), START_DIAGRAM);
}

TEST(Do, RefusesMovesThatWouldBreakTheBoard) {
    // The refusals guard what the board cannot do without: a piece of the side to move on the
    // origin, no own piece and no king on the target, and for castling a rook to move and a free
    // square for it. In the bishop case f1, where the rook would land, is taken. A castling right
    // in the FEN is not enough if the rook is missing.
    struct Case {
        const char* why;
        std::string commands;
        std::string move;
    } cases[] = {
        {"empty origin", "do e3e4", "e3e4"},
        {"opponent's piece", "do e7e5", "e7e5"},
        {"own piece on target", "do a1b1", "a1b1"},
        {"null move", "do a1a1", "a1a1"},
        {"king on target", "do e2e4\ndo e7e5\ndo d1e8", "d1e8"},
        {"own king on target", "do d1e1", "d1e1"},
        {"promoting a king", "pf 4k3/8/8/8/8/8/8/4K3 w - - 0 1\ndo e1e2q", "e1e2q"},
        {"castling without the rook", "pf 4k3/8/8/8/8/8/8/4K3 w K - 0 1\ndo e1g1", "e1g1"},
        {"castling with the rook's square taken", "pf 4k3/8/8/8/8/8/8/4KB1R w K - 0 1\ndo e1g1", "e1g1"},
        {"black castling without the rook", "pf r3k3/8/8/8/8/8/8/4K3 b q - 0 1\ndo e8g8", "e8g8"},
    };
    for (const auto& c : cases) {
        auto run = run_engine(c.commands + "\nd\n");
        // The output must end with the message, so the "d" behind the refused move printed no
        // board.
        EXPECT_EQ(after_banner(run.output), "illegal move " + c.move + "\n") << c.why;
        EXPECT_EQ(run.status, 1) << c.why;
    }
}

TEST(Pf, NeedsFourFields) {
    // Three fields are given: board, side to move and castling. The en passant field is the one
    // lacking.
    auto run = run_engine("pf 4k3/8/8/8/8/8/8/4K3 w -\nd\n");
    EXPECT_EQ(after_banner(run.output), "FEN was not comprised of at least 4 parts\n");
    EXPECT_EQ(run.status, 1);
}

TEST(Test, WithoutASuiteOrWithAnUnknownOneDoesNothing) {
    // The first "test" sees a slot that an earlier, longer line filled.
    auto run = run_engine("isready p p p\ntest\ntest xyz\nd\n");
    // Neither "test" prints anything, and the diagram after them shows that an unknown suite does
    // not end the program as a refused move does.
    EXPECT_EQ(after_banner(run.output), "readyok\n" + START_DIAGRAM);
    EXPECT_EQ(run.status, 0);
}

}  // namespace

namespace {

// The move of a "bestmove" line in the output.
std::string bestmove_of(const std::string& output) {
    // The last answer counts if there were several. The 9 skips "bestmove "; the move ends at the
    // space before "ponder" or at the line break.
    auto at = output.rfind("bestmove ");
    if (at == std::string::npos) return "(no bestmove)";
    auto end = output.find_first_of(" \n", at + 9);
    return output.substr(at + 9, end - at - 9);
}

// Plays what the search printed as its "bestmove", after waiting for it.
TEST(Do, WithoutAMovePlaysTheResultOfTheLatestSearch) {
    // "do" is sent straight after "go", while the search may still be running.
    auto run = run_engine("position startpos moves e2e4\ngo depth 3\ndo\nd\n");
    const std::string best = bestmove_of(run.output);
    auto replay = run_engine("position startpos moves e2e4 " + best + "\nd\n");
    // Depth 3 must have been printed, so "do" did not cut the search short.
    EXPECT_NE(run.output.find("info depth 3 "), std::string::npos) << run.output;
    EXPECT_EQ(last_fen(run.output), last_fen(replay.output)) << best;
    EXPECT_EQ(run.status, 0);
}

// A search that only "stop" would end is stopped, so "do" cannot hang.
TEST(Do, WithoutAMoveStopsASearchThatHasNoEndOfItsOwn) {
    auto run = run_engine("go infinite\ndo\nd\n", {}, 20000);
    const std::string best = bestmove_of(run.output);
    auto replay = run_engine("position startpos moves " + best + "\nd\n");
    // The search may print a great deal before it is stopped, so the failure message is cut to
    // 2000 characters.
    EXPECT_EQ(last_fen(run.output), last_fen(replay.output)) << run.output.substr(0, 2000);
    EXPECT_EQ(run.status, 0);
}

// A search without a move to offer (the side to move is mated) leaves "do"
// nothing to play: the engine ends with "invalid move".
TEST(Do, WithoutAMoveAfterASearchThatFoundNoMoveEndsTheProgram) {
    auto run = run_engine("position startpos moves f2f3 e7e5 g2g4 d8h4\ngo depth 2\ndo\nd\n");
    const std::string out = after_banner(run.output);
    // The text from the last "bestmove" on must match exactly, so the "d" after the failed "do"
    // printed nothing.
    EXPECT_EQ(out.substr(out.rfind("bestmove")), "bestmove none\ninvalid move");
    EXPECT_EQ(run.status, 1);
}

// The search's move must still fit the board when "do" plays it.
TEST(Do, RefusesASearchResultThatNoLongerFitsThePosition) {
    // Whatever the search picks, it starts from the second rank, b1 or g1, and all of these are
    // empty on the new board with its two kings. The kept move is therefore refused like one typed
    // in.
    auto run = run_engine("go depth 2\nposition fen 4k3/8/8/8/8/8/8/4K3 w - - 0 1\ndo\nd\n");
    const std::string best = bestmove_of(run.output);
    auto tail = run.output.substr(run.output.rfind("bestmove"));
    // Drops the "bestmove" line, with or without a ponder move, and compares all that follows.
    EXPECT_EQ(tail.substr(tail.find('\n') + 1), "illegal move " + best + "\n");
    EXPECT_EQ(run.status, 1);
}

}  // namespace
