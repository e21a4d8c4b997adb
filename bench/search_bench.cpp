// SPDX-License-Identifier: GPL-3.0-or-later
// Search speed: runs the engine's own "bench" (search group 3, twenty
// positions at fixed depths, from a fresh process) and prints the total of
// its iteration node counts, the time and the nodes per second.
//
// With an earlier build of the engine as the second argument, the two run in
// turn, `runs` times each (default 4), and the best time of each gives our
// speed as a ratio to the earlier build: the machine is shared, so only
// figures taken side by side compare. When Debian's stockfish is installed,
// its single-thread "bench" runs once as well and our speed is printed as a
// ratio to it.
//
// Usage: search_bench [engine [earlier engine [runs]]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine_pipe.h"

namespace {

constexpr const char* STOCKFISH = "/usr/games/stockfish";

struct Figures {
    unsigned long long nodes = 0;
    double seconds = 0;
    bool ok = false;
    double nps() const { return seconds > 0 ? static_cast<double>(nodes) / seconds : 0; }
};

// One "bench" in a fresh process; the time is the one the engine prints for
// the suite (start-up excluded).
Figures run_bench(const std::string& binary) {
    Figures f;
    EnginePipe engine;
    if (!engine.start(binary)) return f;
    engine.send("bench");
    engine.send("quit");
    engine.read_until("SEARCH TESTS", [&f](const char* line) {
        unsigned depth;
        int score;
        unsigned long long nodes;
        if (std::sscanf(line, "info depth %u score cp %d nodes %llu", &depth, &score, &nodes) == 3) f.nodes += nodes;
        double seconds;
        if (std::sscanf(line, "time %lfs", &seconds) == 1) {
            f.seconds = seconds;
            f.ok = true;
        }
    });
    engine.stop(false);
    return f;
}

Figures run_stockfish() {
    Figures f;
    EnginePipe engine;
    if (!engine.start(STOCKFISH, "bench")) return f;
    engine.read_until("Nodes/second", [&f](const char* line) {
        unsigned long long value;
        if (std::sscanf(line, "Nodes searched : %llu", &value) == 1) f.nodes = value;
        double ms;
        if (std::sscanf(line, "Total time (ms) : %lf", &ms) == 1) {
            f.seconds = ms / 1000.0;
            f.ok = true;
        }
    });
    engine.stop(false);
    return f;
}

void print(const char* label, const Figures& f, int runs) {
    std::printf("%-16s nodes %llu  time %.3f s  nps %.0f", label, f.nodes, f.seconds, f.nps());
    if (runs > 1) std::printf("  (best of %d)", runs);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string binary = argc > 1 ? argv[1] : VELTRANE_BINARY;
    const std::string earlier = argc > 2 ? argv[2] : "";
    const int runs = earlier.empty() ? 1 : (argc > 3 ? std::max(1, std::atoi(argv[3])) : 4);

    Figures ours, theirs;
    auto best_of = [](const std::string& path, Figures& best) {
        const Figures f = run_bench(path);
        if (!f.ok) {
            std::fprintf(stderr, "search_bench: no result from %s\n", path.c_str());
            std::exit(1);
        }
        if (!best.ok || f.seconds < best.seconds) best = f;
    };
    // In turn, so both meet the same load, and in alternating order (ours
    // first, then the earlier build first), as whichever runs first in a
    // pair tends to be a little slower.
    for (int run = 0; run < runs; ++run) {
        if (earlier.empty()) {
            best_of(binary, ours);
        } else if (run % 2 == 0) {
            best_of(binary, ours);
            best_of(earlier, theirs);
        } else {
            best_of(earlier, theirs);
            best_of(binary, ours);
        }
    }
    print("veltrane bench:", ours, runs);
    if (!earlier.empty()) {
        print("earlier build:", theirs, runs);
        std::printf("nps ratio veltrane / earlier build: %.3f%s\n", ours.nps() / theirs.nps(),
                    ours.nodes == theirs.nodes ? "" : "  (NODE COUNTS DIFFER)");
    }

    if (!is_executable(STOCKFISH)) {
        std::printf("stockfish not installed: no ratio to it\n");
        return 0;
    }
    const Figures reference = run_stockfish();
    if (!reference.ok) {
        std::printf("stockfish bench gave no figures\n");
        return 0;
    }
    std::printf("stockfish bench: nodes %llu  time %.3f s  nps %.0f (1 thread, 16 MiB, depth 13)\n", reference.nodes,
                reference.seconds, reference.nps());
    std::printf("nps ratio veltrane / stockfish: %.2f\n", ours.nps() / reference.nps());
    return 0;
}
