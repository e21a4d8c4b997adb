// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation suite: positions with inclusive bounds for the static
// evaluation (side to move's view), and the distance of each score from the
// middle of its bounds.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/notation.h"
#include "board/output.h"
#include "board/types.h"
#include "diag/diag.h"
#include "eval/eval.h"

// Each table row is parsed into a board, scored by the static evaluator and checked against the
// row's bounds. testuite_eval clears the counters, takes the output lock and passes the rows in
// order to test_eval, which prints a verdict and updates the counts. The testsuite counters are
// shared with the search suite, so they must be zeroed before a run, while the distance total
// belongs to this suite alone. A failing row is counted and the run goes on to the next one.
std::int32_t eval_total_distance = 0;

namespace {

// One position with its allowed score range. eval_evaluate negates White's score when Black is to
// move, so a positive bound favours whichever side is to move.
struct EvalRow {
    const char* label;
    const char* fen;
    std::int16_t lower;
    std::int16_t upper;
};

// The start position must score exactly 0, because the terms of White and Black cancel there. Some
// rows put dashes in place of the move counters and GEN4 leaves them out, so the FEN parser has to
// accept both forms.
const EvalRow EVAL_ROWS[] = {
    {"startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, 0},
    {"pos1", "r1bqkb1r/ppp2ppp/2n1pn2/8/2PPp3/2N1B3/PP3PPP/R2QKBNR w KQkq - 2 6", -150, -10},
    {"pos2", "r7/ppk3p1/2pq1n1p/3p1B2/3P4/2N5/PPP2PPP/1R2R1K1 w - - 0 23", -150, -5},
    {"mateless-1", "8/8/2n1K3/8/8/5k2/8/8 w - - 0 1", -50, 0},
    {"mateless-2", "8/8/2n1K3/8/8/5k2/1n6/8 w - - 0 1", -50, 0},
    {"mateless-3", "8/8/2R1K3/8/8/5k2/1n6/8 w - - 0 1", 0, 100},
    {"rd1-1", "1rbqk2r/b1p2ppp/p1np1n2/Pp2p3/3PP3/1BP2N2/1P3PPP/RNBQ1RK1 w k - 1 11", 60, 200},
    {"rd1-2", "rnbqr1k1/ppb2ppp/2pp1n2/4p3/NPP5/P2P1NP1/4PPBP/R1BQ1RK1 w - - 1 11", 0, 50},
    {"rd1-3", "r1b1kb1r/1p1p1ppp/1q2p3/1p2n3/2P2Bn1/2N1P1PP/PP3P2/R2QKB1R w KQkq - 0 11", -550, 50},
    {"rd1-4", "1rbq1rk1/ppp2pp1/2n4p/2b1p3/8/2PP1NP1/P1Q1PPBP/R1B2RK1 w - - 2 11", -50, 50},
    {"rd2-1", "rnbqr1k1/pp2bppp/5n2/2pP4/2P5/P1N5/1P2B1PP/R1BQK1NR w KQ - 3 11", -40, 40},
    {"rd2-2", "r1b1kb1r/ppp2pp1/2p5/4Pn1p/8/2N2N1P/PPP2PP1/R1B2RK1 w - - 0 11", 20, 100},
    {"rd2-3", "r1bqk2r/pp3pb1/2n2npp/1N1p4/3p3P/5NP1/PP2PPB1/R1BQ1RK1 w kq - 2 11", -50, 50},
    {"rd2-4", "r4rk1/1bpqbppp/p1np1n2/1p2p3/4P3/PB1P1N1P/1PP2PP1/RNBQR1K1 w - - 1 11", -50, 50},
    {"rd3-1", "rn1q1rk1/pp3ppp/2p2n2/4N3/Pb1P4/2N2P2/1Pb1PKPP/R1BQ1B1R w - - 1 11", -30, 100},
    {"rd3-2", "rnb2rk1/pp2pp1p/3q2p1/2pP4/4P3/2P5/P2Q1PPP/R3KBNR w KQ - 3 11", 10, 100},
    {"rd3-3", "rn2k2r/ppp1q1pp/3bpn2/3p4/3P4/3B4/PPP1QPPP/RNB1K2R w KQkq - 0 11", -5, 100},
    {"rd3-4", "rn2k2r/p1q1nppp/1p2p3/2ppP3/b2P3P/P1P2N2/2P1BPP1/R1BQK2R w KQkq - 4 11", -5, 60},
    {"king-safety-1", "7r/1p3p1k/2n1p2p/5p2/1p6/2q1PNQ1/r1P2PPP/2KR1B1R w - - 5 21", -1000, -200},
    {"king-safety-2", "1r4k1/2p1q1p1/2p2p1p/3p3P/p2PnB1R/4PQ2/P1P2PP1/2K5 w - - - -", -600, -100},
    {"king-safety-3", "3r2k1/pp3pp1/2pb1q1p/P2p1b2/3P4/2N1B2r/1PPQBPR1/1R4K1 w - - 2 26", -200, 0},
    {"king-safety-4", "3r2k1/R4Rp1/1p6/1P6/1NK1b3/7r/1P6/8 b - - - -", 0, 200},
    {"king-safety-counter-1", "r2q2k1/5ppp/p2br3/1b5Q/3B1P2/2PR4/P1P3PP/5RK1 w - - 0 1", -400, -100},
    {"king-safety-counter-2", "rn1q1r1k/pp2nppp/2p1b3/3pp2Q/1b2P3/1BN2N2/PPPP1PPP/R1B2RK1 b - - 7 10", -100, 20},
    {"GEN1", "1r4k1/4p1p1/4p2p/n7/N2pP2K/P5P1/1PR3P1/8 w - - 0 1", -100, 100},
    {"GEN2", "r3kb1r/p2b1ppp/2p2n2/2p1N3/8/1PB1PP2/P1PP1P1P/R3K2R w KQkq - - -", -250, -100},
    {"GEN3", "6k1/p3rp1p/2P5/3K4/8/5BP1/4P3/8 b - - 2 47", 50, 150},
    {"GEN4", "4r3/1b4r1/1p1kp1p1/1P1pR2p/1K1P1P1P/3BP3/8/R7 w - -", 75, 200},
    {"GEN5 king safety", "2r1nrk1/pppqbpp1/2np3P/8/3PPN2/P3B3/1PP4Q/2K3RR b - - 0 24", -300, 25},
    {"passer", "r5k1/P2R3p/2p5/6p1/2r5/4B2P/5PK1/8 b - - 0 31", -100, 0},
    {"backwards", "1r3rk1/p2p1ppp/b1nN1n2/1p2p3/1P2P1P1/P4P2/B1PR1B1P/2KR4 b - - 0 1", -300, -75},
};

}  // namespace

// Adds to the counters without clearing them, so the caller has to zero them first.
void test_eval(const char* label, const char* fen, std::int16_t lower, std::int16_t upper) {
    const Board board = parsing_from_fen(fen);
    std::printf("testing %s:\n", label);
    // Writing the position back from the board shows what the parser understood, not the row's own
    // text. The call takes no length, so the buffer must be large enough for a whole FEN.
    char written[128];
    parsing_to_fen(board, written);
    std::printf("%s\n", written);

    // This overload uses no pawn or score cache, so earlier rows cannot influence the result.
    const std::int16_t e = eval_evaluate(board);
    ++testsuite_total;
    // Half the width is added to the lower bound, rounded down: bounds -5 and 60 give -5 + 32 =
    // 27, and a score of 40 then lies 13 away.
    const std::int16_t mid = static_cast<std::int16_t>(lower + (upper - lower) / 2);
    const std::int32_t distance = e > mid ? e - mid : mid - e;
    // Passing rows add their distance too, so the total can reveal a shift in the evaluation while
    // all verdicts stay the same.
    eval_total_distance += static_cast<std::int16_t>(distance);

    std::printf("eval =  %d (<%d, %d>)\n", e, lower, upper);
    // A score equal to either bound passes, since both comparisons are strict.
    if (e < lower) {
        ++testsuite_fail;
        std::printf("FAIL: eval = %d below expected bounds = %d\n", e, lower);
    } else if (e > upper) {
        ++testsuite_fail;
        std::printf("FAIL: eval = %d above expected bounds = %d\n", e, upper);
    } else {
        ++testsuite_success;
    }
    std::printf("----------------------------------------------\n");
}

void testuite_eval() {
    testsuite_fail = 0;
    testsuite_success = 0;
    testsuite_total = 0;
    eval_total_distance = 0;
    OutputLock output;  // a running search's lines wait for the suite's
    for (const EvalRow& row : EVAL_ROWS) test_eval(row.label, row.fen, row.lower, row.upper);
    std::printf("EVAL TESTS %d/%d (total dist = %d) \n", testsuite_success, testsuite_total, eval_total_distance);
}
