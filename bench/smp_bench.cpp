// SPDX-License-Identifier: GPL-3.0-or-later
// Time to depth with several search threads: five fixed middlegame positions
// searched to depth 13 by the engine with 1, 4 and 8 threads (each count in a
// fresh process, Hash 64, the table cleared before every position), the wall
// time from "go" to "bestmove" printed side by side with the speed-ups over
// one thread. The machine may be shared: run the counts in one invocation so
// that they see the same load, and read the ratios, not the times.
//
// Usage: smp_bench [engine binary] [depth]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_pipe.h"

namespace {

const char* const POSITIONS[] = {
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bqk2r/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQK2R w KQkq - 0 7",
    "2rq1rk1/pp1bppbp/3p1np1/4n3/3NP3/1BN1BP2/PPPQ2PP/2KR3R w - - 0 13",
    "r2q1rk1/1b2bppp/p2p1n2/1p2p3/3NP3/1BN1Q3/PPP2PPP/R4RK1 w - - 0 14",
};
constexpr int POSITION_COUNT = sizeof POSITIONS / sizeof POSITIONS[0];
const int THREADS[] = {1, 4, 8};
constexpr int COUNTS = sizeof THREADS / sizeof THREADS[0];

}  // namespace

int main(int argc, char** argv) {
    const std::string binary = argc > 1 ? argv[1] : VELTRANE_BINARY;
    const int depth = argc > 2 ? std::atoi(argv[2]) : 13;
    double seconds[COUNTS][POSITION_COUNT] = {};
    for (int k = 0; k < COUNTS; ++k) {
        EnginePipe engine;
        if (!engine.start(binary)) {
            std::fprintf(stderr, "smp_bench: cannot start %s\n", binary.c_str());
            return 1;
        }
        engine.send("setoption name Hash value 64");
        engine.send("setoption name Threads value " + std::to_string(THREADS[k]));
        for (int p = 0; p < POSITION_COUNT; ++p) {
            engine.send("ucinewgame");
            engine.send(std::string("position fen ") + POSITIONS[p]);
            engine.send("isready");
            engine.read_until("readyok");
            const auto began = std::chrono::steady_clock::now();
            engine.send("go depth " + std::to_string(depth));
            if (engine.read_until("bestmove").empty()) {
                std::fprintf(stderr, "smp_bench: no bestmove from %s\n", binary.c_str());
                return 1;
            }
            seconds[k][p] = seconds_since(began);
        }
        engine.stop();
    }
    std::printf("time to depth %d (s)     1 thread  4 threads  8 threads   x4     x8\n", depth);
    double product4 = 1, product8 = 1;
    for (int p = 0; p < POSITION_COUNT; ++p) {
        const double x4 = seconds[0][p] / seconds[1][p], x8 = seconds[0][p] / seconds[2][p];
        product4 *= x4;
        product8 *= x8;
        std::printf("position %d               %8.2f   %8.2f   %8.2f  %5.2f  %5.2f\n", p + 1, seconds[0][p], seconds[1][p],
                    seconds[2][p], x4, x8);
    }
    std::printf("geometric mean speed-up: 4 threads %.2f (goal 2.5), 8 threads %.2f (goal 4)\n",
                std::pow(product4, 1.0 / POSITION_COUNT), std::pow(product8, 1.0 / POSITION_COUNT));
    return 0;
}
