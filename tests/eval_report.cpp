// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation report: the exact text of the start position, the rows the
// worked examples name, and the report's score against the evaluation.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "board/tables.h"
#include "board/types.h"
#include "eval/eval.h"
#include "support/engine_texts.h"

namespace {

// Captures the evaluation report printed to standard output and compares it with expected text,
// either whole or row by row. Each row has a column for White, one for Black and one for the net,
// each with a middlegame and an endgame number; the closing lines give the game phase and the
// score from White's view. The tests pick out rows by label, rebuild them with the same column
// widths, and finally hold the printed score against eval_evaluate.
class EvalReportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The flag outlives a single run of the suite, so repeating the tests in one process does
        // not build the tables again.
        static bool built = false;
        if (!built) oracle_build_tables();
        built = true;
    }
    static std::string report_of(const char* fen) {
        const Board board = parsing_from_fen(fen);
        // Text still buffered from earlier output would otherwise be flushed into the capture and
        // appear ahead of the report.
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        eval_evaluate_debug(board);
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
    // The report line that starts with "|label".
    static std::string row(const std::string& report, const std::string& label) {
        std::istringstream lines(report);
        std::string line;
        while (std::getline(lines, line))
            if (line.compare(0, label.size() + 1, "|" + label) == 0 && line[label.size() + 1] == ' ') return line;
        return "";
    }
    static std::string format_row(const char* label, int wm, int we, int bm, int be, int nm, int ne) {
        char text[128];
        std::snprintf(text, sizeof text, "|%-16s|%8d / %8d|%8d / %8d|%8d / %8d |", label, wm, we, bm, be, nm, ne);
        return text;
    }
};

using engine_test::START_REPORT;

TEST_F(EvalReportTest, StartPositionTable) {
    EXPECT_EQ(report_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), START_REPORT);
    // The report is White's view, so the side to move does not alter a character of it.
    EXPECT_EQ(report_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), START_REPORT);
}

TEST_F(EvalReportTest, AfterEFourOnlyFourRowsDiffer) {
    const std::string r = report_of("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    // The e-pawn leaves e2 (-3 / 10) for e4 (18 / 15): psqt -56 + 21, 48 + 5.
    EXPECT_EQ(row(r, "psqt"), format_row("psqt", -35, 53, -56, 48, 21, 5));
    // The net is half the difference of the sides: (132 - 90) / 2 = 21.
    EXPECT_EQ(row(r, "activity"), format_row("activity", 132, 132, 90, 90, 21, 21));
    EXPECT_EQ(row(r, "king shield"), format_row("king shield", 10, 0, 15, 0, -5, 0));
    EXPECT_EQ(row(r, "king safe"), format_row("king safe", 3, 0, 5, 0, -2, 0));
    for (const char* label : {"material", "threats", "king open", "protected", "passers", "doubled", "backward", "isolated",
                              "bishop pair", "rook pair"}) {
        const std::string line = row(r, label);
        // A missing row comes back empty, and size() - 22 would then wrap round and make substr
        // throw. The 22 characters are the net column: a bar, two 8-wide numbers, the slash with
        // its spaces, and the closing space and bar.
        ASSERT_FALSE(line.empty()) << label;
        EXPECT_EQ(line.substr(line.size() - 22), "|       0 /        0 |") << label;
    }
    const std::string total = row(r, "total");
    // The net rows add up to this: 21 + 21 - 5 - 2 = 35 and 5 + 21 = 26. At phase 24 of 24 the
    // score is the middlegame total alone.
    EXPECT_EQ(total.substr(total.size() - 22), "|      35 /       26 |");
    const std::string ending = "\ngame phase = 24/24\nstatic cp eval white = 35\n";
    EXPECT_EQ(r.substr(r.size() - ending.size()), ending);
}

TEST_F(EvalReportTest, DrawishMaterialShowsThePlainDifference) {
    const std::string r = report_of("8/8/8/4k3/8/8/8/3NK3 w - - 0 1");
    // The row keeps the raw 315, while the score uses the 20 that adjust_for_drawish_endgames
    // makes of 315 against 0. That is why the final number can be negative with White a knight up.
    EXPECT_EQ(row(r, "material"), format_row("material", 315, 315, 0, 0, 315, 315));
    const std::string ending = "\ngame phase = 1/24\nstatic cp eval white = -35\n";
    EXPECT_EQ(r.substr(r.size() - ending.size()), ending);
}

TEST_F(EvalReportTest, PawnRowsAndPhaseZero) {
    // e2 e4 against a bare king: doubled -2 a side and -16 net; both isolated
    // (-24 eg); two passers (24 / 32); no backward pawn.
    const std::string r = report_of("4k3/8/8/8/4P3/8/4P3/4K3 w - - 0 1");
    // In the pawn rows the side columns show bare counts, negative for penalties, and only the net
    // is weighted: 2 doubled pawns at -8 give -16, 2 isolated ones at -8 / -12 give -16 / -24, and
    // 2 passers at 12 / 16 give 24 / 32.
    EXPECT_EQ(row(r, "doubled"), format_row("doubled", -2, -2, 0, 0, -16, -16));
    EXPECT_EQ(row(r, "isolated"), format_row("isolated", -2, -2, 0, 0, -16, -24));
    EXPECT_EQ(row(r, "passers"), format_row("passers", 2, 2, 0, 0, 24, 32));
    EXPECT_EQ(row(r, "backward"), format_row("backward", 0, 0, 0, 0, 0, 0));
    EXPECT_NE(r.find("\ngame phase = 0/24\n"), std::string::npos);

    // The king-and-pawn example: phase 0, the endgame total with the pawn's
    // material reduced by 40.
    const std::string kp = report_of("8/8/8/4k3/8/8/4P3/4K3 w - - 0 1");
    const std::string ending = "\ngame phase = 0/24\nstatic cp eval white = 17\n";
    EXPECT_EQ(kp.substr(kp.size() - ending.size()), ending);
}

TEST_F(EvalReportTest, PairRows) {
    const std::string r = report_of("r3k2r/8/8/8/8/8/8/2B1KB2 w - - 0 1");
    EXPECT_EQ(row(r, "bishop pair"), format_row("bishop pair", 20, 50, 0, 0, 20, 50));
    // Black's rook pair is a penalty of 25 in the endgame, so White minus Black turns it into +25.
    EXPECT_EQ(row(r, "rook pair"), format_row("rook pair", 0, 0, 0, -25, 0, 25));
}

// The report's last number is the evaluation seen from White.
TEST_F(EvalReportTest, ScoreLineEqualsTheEvaluation) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
        "r1bqkb1r/ppp2ppp/2n1pn2/8/2PPp3/2N1B3/PP3PPP/R2QKBNR w KQkq - 2 6",
        "7r/1p3p1k/2n1p2p/5p2/1p6/2q1PNQ1/r1P2PPP/2KR1B1R w - - 5 21",
        "3r2k1/R4Rp1/1p6/1P6/1NK1b3/7r/1P6/8 b - - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/8/2R1K3/8/8/5k2/1n6/8 w - - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "rnbqkbnr/pPppppp1/8/8/8/8/1PPPPPpP/RNBQKBNR w KQkq - 0 5",
        "r3k2r/8/8/8/8/8/8/2B1KB2 w - - 0 1",
        "rn2k3/8/8/8/8/8/8/R3K2R b - - 0 1",
        "4k3/2p5/3p4/1P6/8/8/4P3/4K3 w - - 0 1",
    };
    for (const char* fen : fens) {
        const Board board = parsing_from_fen(fen);
        // eval_evaluate scores for the side to move, so its sign is turned when Black moves.
        const int white_view = board.side_to_move == WHITE ? eval_evaluate(board) : -eval_evaluate(board);
        const std::string r = report_of(fen);
        const std::string key = "static cp eval white = ";
        const auto at = r.rfind(key);
        ASSERT_NE(at, std::string::npos) << fen;
        // stoi reads the sign and digits and stops at the newline that ends the report.
        EXPECT_EQ(std::stoi(r.substr(at + key.size())), white_view) << fen;
    }
}

}  // namespace
