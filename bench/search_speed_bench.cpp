// SPDX-License-Identifier: GPL-3.0-or-later
// The two searches' speeds side by side: each "bench" position (search group
// 3) searched for a fixed time by the classic and by the selective search,
// each search in a fresh process (Hash 64, one thread), the two in turns.
//
// A search's speed is the node count of its last completed iteration over
// that iteration's time, as its last "info ... nodes N ... time T" line gives
// them. The iteration a time limit cuts short never reports its nodes, so
// timing the whole search would count its time without its nodes, and the
// share of time lost so differs between the searches.
//
// Prints each position's speeds (the best of the rounds), then the selective
// search's speed as a ratio to the classic search's: over the positions'
// summed nodes and times, and as a geometric mean of the positions' ratios.
// A position where either search completes no iteration after 200 ms (a mate
// found at once) says little about speed and is left out.
//
// Usage: search_speed_bench [engine [ms [rounds]]]   (defaults: this build, 1000, 3)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "engine_pipe.h"

namespace {

constexpr long MIN_MS = 200;
constexpr const char* SEARCHES[] = {"classic", "selective"};

struct Speed {
    unsigned long long nodes = 0;
    long ms = 0;
    double nps() const { return ms > 0 ? static_cast<double>(nodes) * 1000.0 / static_cast<double>(ms) : 0; }
};

// The last "nodes" and "time" of an info line, when it has both.
bool read_info(const char* line, Speed& speed) {
    if (std::strncmp(line, "info ", 5) != 0) return false;
    const char* nodes = std::strstr(line, " nodes ");
    const char* time = std::strstr(line, " time ");
    if (nodes == nullptr || time == nullptr) return false;
    speed.nodes = std::strtoull(nodes + 7, nullptr, 10);
    speed.ms = std::strtol(time + 6, nullptr, 10);
    return true;
}

Speed run_search(const std::string& binary, const char* search, const char* fen, int ms) {
    Speed last;
    EnginePipe engine;
    if (!engine.start(binary)) return last;
    engine.send("uci");
    engine.send("setoption name Hash value 64");
    engine.send(std::string("setoption name Search value ") + search);
    engine.send("isready");
    engine.read_until("readyok");
    engine.send(std::string("position fen ") + fen);
    engine.send("go movetime " + std::to_string(ms));
    engine.read_until("bestmove", [&last](const char* line) { read_info(line, last); });
    engine.stop();
    return last;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string binary = argc > 1 ? argv[1] : VELTRANE_BINARY;
    const int ms = argc > 2 ? std::max(MIN_MS + 1, std::atol(argv[2])) : 1000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    if (!is_executable(binary)) {
        std::fprintf(stderr, "search_speed_bench: %s is not executable\n", binary.c_str());
        return 1;
    }

    std::vector<const char*> fens;
    for (const char* fen; (fen = testsuite_bench_fen(static_cast<int>(fens.size()))) != nullptr;) fens.push_back(fen);
    std::vector<Speed> best[2] = {std::vector<Speed>(fens.size()), std::vector<Speed>(fens.size())};
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < fens.size(); ++i)
            for (int s = 0; s < 2; ++s) {
                const Speed speed = run_search(binary, SEARCHES[s], fens[i], ms);
                if (speed.ms >= MIN_MS && speed.nps() > best[s][i].nps()) best[s][i] = speed;
            }

    Speed total[2];
    double log_sum = 0;
    int counted = 0;
    std::printf("position  classic nps  selective nps  ratio\n");
    for (std::size_t i = 0; i < fens.size(); ++i) {
        if (best[0][i].ms == 0 || best[1][i].ms == 0) {
            std::printf("%8zu  (left out: an iteration under %ld ms)\n", i + 1, MIN_MS);
            continue;
        }
        const double ratio = best[1][i].nps() / best[0][i].nps();
        std::printf("%8zu  %11.0f  %13.0f  %5.3f\n", i + 1, best[0][i].nps(), best[1][i].nps(), ratio);
        for (int s = 0; s < 2; ++s) {
            total[s].nodes += best[s][i].nodes;
            total[s].ms += best[s][i].ms;
        }
        log_sum += std::log(ratio);
        ++counted;
    }
    if (counted == 0) {
        std::fprintf(stderr, "search_speed_bench: no position gave both speeds\n");
        return 1;
    }
    std::printf("over %d positions, %d ms each, best of %d: classic %.0f nps, selective %.0f nps\n", counted, ms, rounds,
                total[0].nps(), total[1].nps());
    std::printf("selective / classic: %.3f overall, geometric mean %.3f\n", total[1].nps() / total[0].nps(),
                std::exp(log_sum / counted));
    return 0;
}
