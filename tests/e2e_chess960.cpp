// SPDX-License-Identifier: GPL-3.0-or-later
// The UCI_Chess960 option through the built binary: castling written and
// read as king takes rook, Shredder letters in the written FEN, refused
// castling fields, search and perft in that mode, and the book left alone.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_process.h"
#include "support/engine_texts.h"

using engine_test::after_banner;
using engine_test::run_engine;

namespace {

const std::string ON = "setoption name UCI_Chess960 value true\n";

std::string last_fen(const std::string& output) {
    auto at = output.rfind("fen: ");
    if (at == std::string::npos) return "(no diagram) " + output;
    return output.substr(at + 5, output.find('\n', at) - at - 5);
}

std::string bestmove_line(const std::string& output) {
    auto at = output.find("bestmove ");
    if (at == std::string::npos) return "(no bestmove) " + output;
    return output.substr(at, output.find('\n', at) - at);
}

TEST(Chess960, CastlingIsKingTakesRookAndTheFenHasShredderLetters) {
    auto run = run_engine(ON + "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1h1\nd\n");
    EXPECT_EQ(last_fen(run.output), "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b ha - 5");
    EXPECT_EQ(run.status, 0);
    // An X-FEN inner rook and a KQkq letter, read and written back.
    run = run_engine(ON + "position fen 1r2k1r1/8/8/8/8/8/8/RR2K2R w KBk - 0 1 moves e1b1 e8g8\nd\n");
    EXPECT_EQ(last_fen(run.output), "1r3rk1/8/8/8/8/8/8/R1KR3R w - - 2");
    // "do" plays castling by the same text; the king on g1 stays where it is.
    run = run_engine(ON + "position fen 4k3/8/8/8/8/8/8/6KR w H - 0 1\ndo g1h1\nd\n");
    EXPECT_EQ(last_fen(run.output), "4k3/8/8/8/8/8/8/5RK1 b - - 1");
    // Without the option the king's two-square step castles, as always.
    run = run_engine("position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1h1\n");
    EXPECT_EQ(after_banner(run.output), "illegal move e1h1\n");
    EXPECT_EQ(run.status, 1);
    run = run_engine(ON +
                     "setoption name UCI_Chess960 value false\nposition startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1\nd\n");
    EXPECT_EQ(last_fen(run.output), "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5");
}

TEST(Chess960, SearchAnswersWithTheCastlingText) {
    // Castling is the only legal move; the king stays on g1.
    auto run = run_engine(ON + "position fen k4r2/8/8/8/8/7p/7P/6KR w H - 0 1\ngo depth 3\n");
    EXPECT_EQ(bestmove_line(run.output), "bestmove g1h1");
    // The book is not asked in this mode: the answer comes from a search.
    run = run_engine("setoption name OwnBook value true\n" + ON + "position startpos\ngo depth 1\n");
    EXPECT_NE(run.output.find("info depth 1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("bestmove "), std::string::npos) << run.output;
}

TEST(Chess960, PerftAndMoveOrderListCastlingWithTheKingTakingItsRook) {
    auto run = run_engine(ON + "position fen 4k3/8/8/8/8/8/8/RK6 w A - 0 1\nperft 1\n");
    const std::string listing =
        "a1a2 = 1\na1a3 = 1\na1a4 = 1\na1a5 = 1\na1a6 = 1\na1a7 = 1\na1a8 = 1\n"
        "b1a1 = 1\nb1c1 = 1\nb1a2 = 1\nb1b2 = 1\nb1c2 = 1\ntotal = 12";
    EXPECT_EQ(after_banner(run.output).substr(0, listing.size()), listing);
    run = run_engine(ON + "position fen 4k3/8/8/8/8/8/8/RK6 w A - 0 1\nmoveorder\n");
    const auto at = run.output.find("b1a1 k [value = ");
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(at, run.output.find('\n', at) - at).find("capture"), std::string::npos);
}

TEST(Chess960, CastlingLettersWithoutKingAndRookAreRefused) {
    auto run = run_engine(ON + "position fen 4k3/8/8/8/8/8/8/4K3 w K - 0 1\nisready\n");
    EXPECT_EQ(after_banner(run.output), "FEN castling field K: no king and rook for 'K'\n");
    EXPECT_EQ(run.status, 1);
    // Standard chess reads only the corner files' letters.
    run = run_engine("position fen 1r2k3/8/8/8/8/8/8/1R2K3 w Bb - 0 1\nisready\n");
    EXPECT_EQ(after_banner(run.output), "FEN unknown symbol(s): Bb\n");
    EXPECT_EQ(run.status, 1);
    run = run_engine("position fen r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1\nd\n");
    EXPECT_EQ(last_fen(run.output), "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0");
}

}  // namespace
