// SPDX-License-Identifier: GPL-3.0-or-later
// "bench selective": a fixed workload of the selective search on one thread,
// the regression signature of that search as "bench" is of the classic one.
// The table and the histories start empty, so the node total depends only
// on the code.
#include <cstdint>
#include <cstdio>

#include "board/clock.h"
#include "board/notation.h"
#include "diag/diag.h"
#include "search/search.h"
#include "search/selective/selective.h"

namespace {

constexpr std::uint8_t BENCH_DEPTH = 16;

// Openings, middlegames with and without queens, tactics and endgames.
const char* const BENCH_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "2q1rr1k/3bbnnp/p2p1pp1/2pPp3/PpP1P1P1/1P2BNNP/2BQ1PRK/7R b - - 0 1",
    "r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1 b kq - 0 1",
    "3rr1k1/pp3pp1/1qn2np1/8/3p4/PP1R1P2/2P1NQPP/R1B3K1 b - - 0 1",
    "r4rk1/ppp2ppp/2n5/2bqp3/8/P2PB3/1PP1NPPP/R2Q1RK1 w - - 0 1",
    "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1",
    "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - 0 1",
    "2r3k1/pppR1pp1/4p3/4P1P1/5P2/1P4K1/P1P5/8 w - - 0 1",
    "4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - - 0 1",
    "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - - 0 1",
    "8/k7/3p4/p2P1p2/P2P1P2/8/8/K7 w - - 0 1",
    "8/8/1KP5/3r4/8/8/8/k7 w - - 0 1",
    "R7/P4k2/8/8/8/8/r7/6K1 w - - 0 1",
    "6k1/5p2/6p1/8/7p/8/6PP/6K1 b - - 0 1",
    "5rk1/1ppb3p/p1pb4/6q1/3P1p1r/2P1R2P/PP1BQ1P1/5RKN w - - 0 1",
};

}  // namespace

void testsuite_bench_selective() {
    search_stop_and_wait();
    transpositions_clear();
    selective_new_game();
    const std::int32_t started = time_now_ms();
    std::uint64_t nodes = 0;
    for (const char* fen : BENCH_POSITIONS) {
        const Board board = parsing_from_fen(fen);
        SearchLimits limits;
        limits.max_depth = BENCH_DEPTH;
        nodes += selective_search_with_limits(board, limits, false, nullptr, 1, false).nodes;
    }
    const std::uint64_t milliseconds = static_cast<std::uint64_t>(time_elapsed_ms(started)) | 1;  // never 0
    std::printf("%llu nodes %llu nps\n", static_cast<unsigned long long>(nodes),
                static_cast<unsigned long long>(nodes * 1000 / milliseconds));
    std::fflush(stdout);
}
