// SPDX-License-Identifier: GPL-3.0-or-later
// Perft speed: leaves per second of the engine's "perft" command on fixed
// positions, best of `runs` timings (default 3), the engine running as a
// child process and timed from the command to its "total" line.
//
// With an earlier build of the engine among the arguments, each position is
// timed in both, in turn, and our speed is printed as a ratio to the earlier
// build's. When Debian's stockfish is installed, its "go perft" runs in the
// same turns and our speed is printed as a ratio to it too.
//
// Then the start position to depth 7 on one thread and on all threads (the
// machine's cores, or the number given), with the speed-up set against the
// goal of 0.7 x threads.
//
// Usage: perft_bench [runs] [earlier engine] [threads]
//   (runs default 3; a number after runs is the thread count, other text the earlier engine)
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "board/notation.h"
#include "board/perft.h"
#include "board/tables.h"
#include "board/types.h"
#include "engine_pipe.h"

namespace {

constexpr const char* STOCKFISH = "/usr/games/stockfish";

struct Position {
    const char* name;
    const char* fen;
    int depth;
};

const Position POSITIONS[] = {
    {"startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6},
    {"kiwi", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5},
    {"enpassant pinned", "8/8/8/2k5/2pP4/4K3/8/8 b - d3 0 1", 6},
    {"enpassant pinned", "8/8/8/2k5/2pP4/4K3/8/8 b - d3 0 1", 8},  // long enough to time steadily
};

struct Contender {
    std::string label;
    bool is_stockfish;
    EnginePipe engine;
    double product = 1.0;  // of our ratios to it, for the geometric mean
    int ratios = 0;

    // The leaf count of one perft, and the seconds it took.
    long long perft(const Position& p, double& seconds) {
        engine.send(std::string("position fen ") + p.fen);
        engine.send("isready");
        engine.read_until("readyok");
        const auto start = std::chrono::steady_clock::now();
        const std::string command = is_stockfish ? "go perft " : "perft ";
        engine.send(command + std::to_string(p.depth));
        // Our perft report leaves with the next flush, the one of "readyok"
        // (stockfish counts on a thread of its own and flushes its result).
        if (!is_stockfish) engine.send("isready");
        const std::string line = engine.read_until(is_stockfish ? "Nodes searched: " : "total = ");
        seconds = seconds_since(start);
        if (!is_stockfish) engine.read_until("readyok");
        const char* number = line.c_str() + (is_stockfish ? std::strlen("Nodes searched: ") : std::strlen("total = "));
        return line.empty() ? -1 : std::atoll(number);
    }
};

// The start position to depth 7 on one thread and on the given number.
void threads_against_one(int threads) {
    oracle_build_tables();
    const Board start = parsing_from_fen(POSITIONS[0].fen);
    double speed[2] = {0, 0};
    const int counts[2] = {1, threads};
    for (int k = 0; k < 2; ++k) {
        const auto began = std::chrono::steady_clock::now();
        const std::int64_t leaves = perft(start, 7, false, counts[k]);
        const double seconds = seconds_since(began);
        speed[k] = static_cast<double>(leaves) / seconds;
        std::printf("startpos depth 7, %3d thread%s: %12lld leaves  %8.3fs  %7.1f M leaves/s\n", counts[k],
                    counts[k] == 1 ? " " : "s", static_cast<long long>(leaves), seconds, speed[k] / 1e6);
        std::fflush(stdout);
    }
    std::printf("speed-up with %d threads: %.2f (goal 0.7 x %d = %.2f)\n", threads, speed[1] / speed[0], threads, 0.7 * threads);
}

bool is_number(const char* text) {
    for (const char* c = text; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    return *text != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::string earlier;
    int threads = static_cast<int>(std::thread::hardware_concurrency());
    for (int i = 2; i < argc; ++i) {
        if (is_number(argv[i])) threads = std::max(1, std::atoi(argv[i]));
        else
            earlier = argv[i];
    }
    std::vector<Contender> field;
    std::vector<std::string> paths;
    field.push_back({"veltrane", false, {}});
    paths.push_back(VELTRANE_BINARY);
    if (!earlier.empty()) {
        field.push_back({"earlier build", false, {}});
        paths.push_back(earlier);
    }
    if (is_executable(STOCKFISH)) {
        field.push_back({"stockfish", true, {}});
        paths.push_back(STOCKFISH);
    } else {
        std::printf("stockfish not found in /usr/games: no ratio to it\n");
    }

    for (std::size_t i = 0; i < field.size(); ++i) {
        Contender& c = field[i];
        const std::string& path = paths[i];
        if (!c.engine.start(path)) {
            std::fprintf(stderr, "perft_bench: cannot start %s\n", path.c_str());
            return 1;
        }
        c.engine.send("uci");
        c.engine.read_until("uciok");
    }

    for (const Position& p : POSITIONS) {
        std::vector<double> best(field.size(), 1e30);
        std::vector<long long> leaves(field.size(), 0);
        // In turn, so all meet the same load, and in alternating order, as
        // whichever runs first tends to be a little slower.
        for (int run = 0; run < runs; ++run) {
            for (std::size_t k = 0; k < field.size(); ++k) {
                const std::size_t i = run % 2 == 0 ? k : field.size() - 1 - k;
                double seconds;
                leaves[i] = field[i].perft(p, seconds);
                best[i] = std::min(best[i], seconds);
            }
        }
        const double ours = static_cast<double>(leaves[0]) / best[0];
        std::printf("%-17s depth %d: %11lld leaves %7.3fs %7.1f M/s", p.name, p.depth, leaves[0], best[0], ours / 1e6);
        for (std::size_t i = 1; i < field.size(); ++i) {
            const double theirs = static_cast<double>(leaves[i]) / best[i];
            std::printf("  | %s %7.1f M/s ratio %.3f%s", field[i].label.c_str(), theirs / 1e6, ours / theirs,
                        leaves[i] == leaves[0] ? "" : " (COUNTS DIFFER)");
            field[i].product *= ours / theirs;
            ++field[i].ratios;
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    for (std::size_t i = 1; i < field.size(); ++i) {
        std::printf("geometric mean ratio veltrane / %s: %.3f\n", field[i].label.c_str(),
                    std::pow(field[i].product, 1.0 / field[i].ratios));
    }
    for (Contender& c : field) c.engine.stop();

    threads_against_one(threads);
    return 0;
}
