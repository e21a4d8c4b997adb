// SPDX-License-Identifier: GPL-3.0-or-later
// Evaluations per second over a fixed set of positions: openings, middle
// games with attacks on the kings, and endgames.
#include <benchmark/benchmark.h>

#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/tables.h"
#include "board/types.h"
#include "eval/eval.h"
#include "eval/nnue/nnue.h"
#include "eval/nnue/nnue_active.h"

namespace {

// Times three ways of scoring the same boards with Google Benchmark: the plain evaluation, the
// network from a full refresh, and the network from a one-move update. Each benchmark parses the
// FENs into boards before its timed loop, so set-up stays out of the figures. One iteration scores
// the whole set, and the rates count single evaluations, which keeps the three comparable.
// Changing this list changes what all three measure.
const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/ppp2ppp/2n1pn2/8/2PPp3/2N1B3/PP3PPP/R2QKBNR w KQkq - 2 6",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "7r/1p3p1k/2n1p2p/5p2/1p6/2q1PNQ1/r1P2PPP/2KR1B1R w - - 5 21",
    "2r1nrk1/pppqbpp1/2np3P/8/3PPN2/P3B3/1PP4Q/2K3RR b - - 0 24",
    "1r3rk1/p2p1ppp/b1nN1n2/1p2p3/1P2P1P1/P4P2/B1PR1B1P/2KR4 b - - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "4r3/1b4r1/1p1kp1p1/1P1pR2p/1K1P1P1P/3BP3/8/R7 w - - 0 1",
    "6k1/p3rp1p/2P5/3K4/8/5BP1/4P3/8 b - - 2 47",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
    "r5k1/P2R3p/2p5/6p1/2r5/4B2P/5PK1/8 b - - 0 31",
};

std::vector<Board> load_positions() {
    static bool built = false;
    // The tables are built before the first FEN is parsed. The static flag keeps later calls from
    // building them again, as each benchmark calls this and the library may enter a benchmark
    // several times while it settles the iteration count.
    if (!built) oracle_build_tables();
    built = true;
    std::vector<Board> boards;
    for (const char* fen : POSITIONS) boards.push_back(parsing_from_fen(fen));
    return boards;
}

void BM_EvalEvaluate(benchmark::State& state) {
    const std::vector<Board> boards = load_positions();
    std::int64_t sum = 0;
    for (auto _ : state) {
        for (const Board& board : boards) sum += eval_evaluate(board);
        // Makes the sum count as used, so the compiler cannot drop the evaluations whose results
        // go nowhere else.
        benchmark::DoNotOptimize(sum);
    }
    // One iteration is a pass over all boards: with the 12 positions above, 1000 iterations count
    // as 12000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(boards.size()));
    state.SetLabel("items = evaluations");
}
BENCHMARK(BM_EvalEvaluate);

// The network's evaluation from a full refresh of both accumulators.
void BM_NnueRefreshEvaluate(benchmark::State& state) {
    const std::vector<Board> boards = load_positions();
    nnue_init();
    const NnueNetwork& net = nnue_network();
    NnueAccumulator acc;
    std::int64_t sum = 0;
    for (auto _ : state) {
        for (const Board& board : boards) {
            nnue_refresh(acc, board, net);
            sum += nnue_evaluate(acc, board.side_to_move, net);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(boards.size()));
    state.SetLabel("items = evaluations");
}
BENCHMARK(BM_NnueRefreshEvaluate);

// What a search pays at a node: the first legal move's update from the
// parent's accumulators, then the output.
void BM_NnueUpdateEvaluate(benchmark::State& state) {
    const std::vector<Board> boards = load_positions();
    nnue_init();
    const NnueNetwork& net = nnue_network();
    std::vector<NnueAccumulator> parents(boards.size());
    std::vector<NnueDelta> deltas(boards.size());
    for (std::size_t i = 0; i < boards.size(); ++i) {
        nnue_refresh(parents[i], boards[i], net);
        MoveEntry list[MAX_MOVES];
        movegen_legal(boards[i], list);
        // Takes the first entry without looking at the count, so every position in the list must
        // have at least one legal move.
        deltas[i] = nnue_move_delta(boards[i], entry_move(list[0]));
    }
    NnueAccumulator child;
    std::int64_t sum = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < boards.size(); ++i) {
            nnue_update(child, parents[i], deltas[i], net);
            // The child stands after the move, so the side to move is the opponent of the
            // parent's.
            sum += nnue_evaluate(child, opponent(boards[i].side_to_move), net);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(boards.size()));
    state.SetLabel("items = evaluations");
}
BENCHMARK(BM_NnueUpdateEvaluate);

}  // namespace

BENCHMARK_MAIN();
