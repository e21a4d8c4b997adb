// SPDX-License-Identifier: GPL-3.0-or-later
// The "eval" report and the evaluation suite ("test e") through the engine
// binary, compared as whole texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/engine_process.h"
#include "support/engine_texts.h"

namespace {

using engine_test::after_banner;
using engine_test::run_engine;

using engine_test::START_REPORT;

// Feeds "eval" and "test e" to the engine on standard input and compares the reports, whole where
// the full text is known and otherwise by chosen lines or the ending. report_ending gives the last
// two lines of a report and serves several tests. expected_suite_output repeats the suite's
// arithmetic and line formats over SUITE_ROWS, so the order, bounds and scores of the rows decide
// the whole expected text. A change to the evaluation can shift the numbers in the tests, in the
// table and in START_REPORT alike.
std::string report_ending(int phase, int score) {
    return "\ngame phase = " + std::to_string(phase) + "/24\nstatic cp eval white = " + std::to_string(score) + "\n";
}

TEST(E2eEval, StartPositionReport) {
    const auto r = run_engine("eval\nquit\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_banner(r.output), START_REPORT);
}

TEST(E2eEval, ReportIgnoresArgumentsAndFollowsThePosition) {
    // The words after the first "eval" must change nothing, so its report has to equal the one for
    // the start position; the second report is then judged by itself.
    const auto r = run_engine("eval now please\nposition startpos moves e2e4\neval\nquit\n");
    const std::string out = after_banner(r.output);
    // Has to be an ASSERT, since the substr below needs the first report to be there in full.
    ASSERT_EQ(out.compare(0, std::string(START_REPORT).size(), START_REPORT), 0) << out;
    const std::string second = out.substr(std::string(START_REPORT).size());
    // The columns are White, Black and White minus Black, with two values in each: -35 - (-56) =
    // 21 and 53 - 48 = 5.
    EXPECT_NE(second.find("|psqt            |     -35 /       53|     -56 /       48|      21 /        5 |\n"), std::string::npos)
        << second;
    // Here the last column is no plain difference: 4160 - 4104 = 56 and 4240 - 4193 = 47, but 35
    // and 26 are expected, 21 less in both.
    EXPECT_NE(second.find("|total           |    4160 /     4240|    4104 /     4193|      35 /       26 |\n"), std::string::npos)
        << second;
    // At phase 24 of 24 the score equals the first value of the net total, 35.
    const std::string ending = report_ending(24, 35);
    EXPECT_EQ(second.substr(second.size() - ending.size()), ending);
}

TEST(E2eEval, WorkedEndgames) {
    const auto kn = run_engine("position fen 8/8/8/4k3/8/8/8/3NK3 w - - 0 1\neval\nquit\n");
    // The knight counts 315 in both values, yet the score expected below is -35 from White's side:
    // the extra piece must not score as an advantage.
    EXPECT_NE(kn.output.find("|material        |     315 /      315|       0 /        0|     315 /      315 |\n"),
              std::string::npos);
    // A single knight makes the phase 1; in the pawn ending that follows it is 0.
    EXPECT_NE(kn.output.find(report_ending(1, -35)), std::string::npos) << kn.output;
    const auto kp = run_engine("position fen 4k3/4p3/8/8/4K3/8/8/8 b - - 0 1\neval\nquit\n");
    // Black to move scores 17 for Black: -17 from White's side.
    EXPECT_NE(kp.output.find(report_ending(0, -17)), std::string::npos) << kp.output;
}

struct SuiteRow {
    const char* label;
    const char* written_fen;  // the position as the engine writes it back
    // Both bounds are inclusive: only a score below lower or above upper prints a FAIL line.
    int lower, upper;
    int score;  // from an independent model of the evaluation
};

// The rows stand in the order in which the suite prints them. A score outside its bounds is
// expected output too: "pos2" has 39 against an upper bound of -5, which adds a FAIL line to the
// text and does not fail the test. The FENs end with one number after the en passant field, where
// a full FEN has two.
const SuiteRow SUITE_ROWS[] = {
    {"startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0", 0, 0, 0},
    {"pos1", "r1bqkb1r/ppp2ppp/2n1pn2/8/2PPp3/2N1B3/PP3PPP/R2QKBNR w KQkq - 2", -150, -10, -122},
    {"pos2", "r7/ppk3p1/2pq1n1p/3p1B2/3P4/2N5/PPP2PPP/1R2R1K1 w - - 0", -150, -5, 39},
    {"mateless-1", "8/8/2n1K3/8/8/5k2/8/8 w - - 0", -50, 0, -28},
    {"mateless-2", "8/8/2n1K3/8/8/5k2/1n6/8 w - - 0", -50, 0, -27},
    {"mateless-3", "8/8/2R1K3/8/8/5k2/1n6/8 w - - 0", 0, 100, 55},
    {"rd1-1", "1rbqk2r/b1p2ppp/p1np1n2/Pp2p3/3PP3/1BP2N2/1P3PPP/RNBQ1RK1 w k - 1", 60, 200, 78},
    {"rd1-2", "rnbqr1k1/ppb2ppp/2pp1n2/4p3/NPP5/P2P1NP1/4PPBP/R1BQ1RK1 w - - 1", 0, 50, 28},
    {"rd1-3", "r1b1kb1r/1p1p1ppp/1q2p3/1p2n3/2P2Bn1/2N1P1PP/PP3P2/R2QKB1R w KQkq - 0", -550, 50, -269},
    {"rd1-4", "1rbq1rk1/ppp2pp1/2n4p/2b1p3/8/2PP1NP1/P1Q1PPBP/R1B2RK1 w - - 2", -50, 50, -32},
    {"rd2-1", "rnbqr1k1/pp2bppp/5n2/2pP4/2P5/P1N5/1P2B1PP/R1BQK1NR w KQ - 3", -40, 40, -58},
    {"rd2-2", "r1b1kb1r/ppp2pp1/2p5/4Pn1p/8/2N2N1P/PPP2PP1/R1B2RK1 w - - 0", 20, 100, 30},
    {"rd2-3", "r1bqk2r/pp3pb1/2n2npp/1N1p4/3p3P/5NP1/PP2PPB1/R1BQ1RK1 w kq - 2", -50, 50, -18},
    {"rd2-4", "r4rk1/1bpqbppp/p1np1n2/1p2p3/4P3/PB1P1N1P/1PP2PP1/RNBQR1K1 w - - 1", -50, 50, -38},
    {"rd3-1", "rn1q1rk1/pp3ppp/2p2n2/4N3/Pb1P4/2N2P2/1Pb1PKPP/R1BQ1B1R w - - 1", -30, 100, 47},
    {"rd3-2", "rnb2rk1/pp2pp1p/3q2p1/2pP4/4P3/2P5/P2Q1PPP/R3KBNR w KQ - 3", 10, 100, -26},
    {"rd3-3", "rn2k2r/ppp1q1pp/3bpn2/3p4/3P4/3B4/PPP1QPPP/RNB1K2R w KQkq - 0", -5, 100, 33},
    {"rd3-4", "rn2k2r/p1q1nppp/1p2p3/2ppP3/b2P3P/P1P2N2/2P1BPP1/R1BQK2R w KQkq - 4", -5, 60, 8},
    {"king-safety-1", "7r/1p3p1k/2n1p2p/5p2/1p6/2q1PNQ1/r1P2PPP/2KR1B1R w - - 5", -1000, -200, 147},
    {"king-safety-2", "1r4k1/2p1q1p1/2p2p1p/3p3P/p2PnB1R/4PQ2/P1P2PP1/2K5 w - - 0", -600, -100, -29},
    {"king-safety-3", "3r2k1/pp3pp1/2pb1q1p/P2p1b2/3P4/2N1B2r/1PPQBPR1/1R4K1 w - - 2", -200, 0, 36},
    {"king-safety-4", "3r2k1/R4Rp1/1p6/1P6/1NK1b3/7r/1P6/8 b - - 0", 0, 200, 135},
    {"king-safety-counter-1", "r2q2k1/5ppp/p2br3/1b5Q/3B1P2/2PR4/P1P3PP/5RK1 w - - 0", -400, -100, -138},
    {"king-safety-counter-2", "rn1q1r1k/pp2nppp/2p1b3/3pp2Q/1b2P3/1BN2N2/PPPP1PPP/R1B2RK1 b - - 7", -100, 20, -2},
    {"GEN1", "1r4k1/4p1p1/4p2p/n7/N2pP2K/P5P1/1PR3P1/8 w - - 0", -100, 100, -18},
    {"GEN2", "r3kb1r/p2b1ppp/2p2n2/2p1N3/8/1PB1PP2/P1PP1P1P/R3K2R w KQkq - 0", -250, -100, -81},
    {"GEN3", "6k1/p3rp1p/2P5/3K4/8/5BP1/4P3/8 b - - 2", 50, 150, 114},
    {"GEN4", "4r3/1b4r1/1p1kp1p1/1P1pR2p/1K1P1P1P/3BP3/8/R7 w - - 0", 75, 200, 15},
    {"GEN5 king safety", "2r1nrk1/pppqbpp1/2np3P/8/3PPN2/P3B3/1PP4Q/2K3RR b - - 0", -300, 25, 283},
    {"passer", "r5k1/P2R3p/2p5/6p1/2r5/4B2P/5PK1/8 b - - 0", -100, 0, 83},
    {"backwards", "1r3rk1/p2p1ppp/b1nN1n2/1p2p3/1P2P1P1/P4P2/B1PR1B1P/2KR4 b - - 0", -300, -75, -28},
};

// The whole "test e" text, built from the rows by the suite's line formats.
std::string expected_suite_output() {
    std::string out;
    int success = 0, distance = 0;
    // Only numbers and fixed words are formatted into this buffer; labels and FENs, whose lengths
    // vary, are appended to out directly.
    char line[256];
    for (const SuiteRow& row : SUITE_ROWS) {
        out += "testing " + std::string(row.label) + ":\n" + row.written_fen + "\n";
        std::snprintf(line, sizeof line, "eval =  %d (<%d, %d>)\n", row.score, row.lower, row.upper);
        out += line;
        // Halving the width, which is not negative in these rows, rounds the middle towards lower:
        // for -150 and -5 it is -150 + 72 = -78, while halving their sum, -155, would give -77.
        // The printed total distance depends on this form.
        const int mid = row.lower + (row.upper - row.lower) / 2;
        // Rows add their distance whether they pass or not: "pos2" adds 39 + 78 = 117.
        distance += row.score > mid ? row.score - mid : mid - row.score;
        if (row.score < row.lower) {
            std::snprintf(line, sizeof line, "FAIL: eval = %d below expected bounds = %d\n", row.score, row.lower);
            out += line;
        } else if (row.score > row.upper) {
            std::snprintf(line, sizeof line, "FAIL: eval = %d above expected bounds = %d\n", row.score, row.upper);
            out += line;
        } else {
            ++success;
        }
        out += "----------------------------------------------\n";
    }
    // The row count is written out here, and the suite test asserts that the table has 31 rows, so
    // adding a row means changing both numbers.
    std::snprintf(line, sizeof line, "EVAL TESTS %d/%d (total dist = %d) \n", success, 31, distance);
    return out + line;
}

TEST(E2eEval, SuitePrintsEveryRowAndTheSummary) {
    ASSERT_EQ(sizeof SUITE_ROWS / sizeof SUITE_ROWS[0], 31u);
    const std::string expected = expected_suite_output();
    // The three words share only their first letter, "e", and must start the same suite.
    for (const char* word : {"e", "eval", "everything"}) {
        const auto r = run_engine(std::string("test ") + word + "\nquit\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(after_banner(r.output), expected) << word;
    }
}

TEST(E2eEval, SuiteLeavesTheCurrentPositionAlone) {
    const auto r = run_engine("position startpos moves e2e4\ntest e\neval\nquit\n");
    // This is the ending expected after e2e4 without a suite run, so the positions the suite sets
    // up must not replace the current one.
    const std::string ending = report_ending(24, 35);
    EXPECT_EQ(r.output.substr(r.output.size() - ending.size()), ending);
}

TEST(E2eEval, ContemptOptionLimits) {
    // The limits themselves are accepted, and silently: "readyok" is the whole output.
    const auto ok = run_engine("setoption name Contempt value 250\nsetoption name Contempt value -250\nisready\nquit\n");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(after_banner(ok.output), "readyok\n");
    // One step past a limit ends the engine with status 1, and the "isready" behind it gets no
    // answer.
    const auto big = run_engine("setoption name Contempt value 251\nisready\n");
    EXPECT_EQ(big.status, 1);
    EXPECT_EQ(after_banner(big.output), "contempt was too big 251 vs max 250\n");
    const auto small = run_engine("setoption name Contempt value -251\nisready\n");
    EXPECT_EQ(small.status, 1);
    EXPECT_EQ(after_banner(small.output), "contempt was too small -251 vs min -250\n");
}

}  // namespace
