// Perft speed: leaves per second on fixed positions, and when Debian's
// stockfish is installed, its "go perft" on the same positions in the same
// run, with our speed as a ratio to it.
//
// Then the start position to depth 7 on one thread and on all threads (the
// machine's cores, or the second argument), with the speed-up set against
// the goal of 0.7 x threads.
//
// Usage: perft_bench [runs] [threads]   (best of `runs` timings per position, default 3)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <string>
#include <thread>

#include "board/notation.h"
#include "board/perft.h"
#include "board/tables.h"
#include "board/types.h"

namespace {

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

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A stockfish child process on pipes.
struct Reference {
    pid_t pid = -1;
    FILE* to = nullptr;
    FILE* from = nullptr;

    bool start(const char* path) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl(path, path, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to = fdopen(in[1], "w");
        from = fdopen(out[0], "r");
        return pid > 0 && to && from;
    }
    void send(const std::string& line) {
        std::fprintf(to, "%s\n", line.c_str());
        std::fflush(to);
    }
    // Reads lines until one starts with the prefix; returns it ("" at the end of output).
    std::string read_until(const char* prefix) {
        char line[512];
        while (std::fgets(line, sizeof line, from))
            if (std::strncmp(line, prefix, std::strlen(prefix)) == 0) return line;
        return "";
    }
    void stop() {
        if (pid <= 0) return;
        send("quit");
        std::fclose(to);
        std::fclose(from);
        waitpid(pid, nullptr, 0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    oracle_build_tables();
    const char* stockfish = access("/usr/games/stockfish", X_OK) == 0 ? "/usr/games/stockfish" : nullptr;
    Reference reference;
    if (stockfish && reference.start(stockfish)) {
        reference.send("uci");
        reference.read_until("uciok");
    } else {
        stockfish = nullptr;
        std::printf("stockfish not found in /usr/games: printing our figures only\n");
    }

    double ratio_product = 1.0;
    int ratios = 0;
    for (const Position& p : POSITIONS) {
        const Board board = parsing_from_fen(p.fen);
        double best = 1e30;
        std::int64_t leaves = 0;
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            leaves = perft(board, p.depth, false);
            best = std::min(best, seconds_since(start));
        }
        const double ours = static_cast<double>(leaves) / best;
        std::printf("%-18s depth %d: %12lld leaves  %8.3fs  %7.1f M leaves/s", p.name, p.depth,
                    static_cast<long long>(leaves), best, ours / 1e6);
        if (stockfish) {
            double reference_best = 1e30;
            long long reference_leaves = 0;
            for (int run = 0; run < runs; ++run) {
                reference.send(std::string("position fen ") + p.fen);
                reference.send("isready");
                reference.read_until("readyok");
                const auto start = std::chrono::steady_clock::now();
                reference.send("go perft " + std::to_string(p.depth));
                const std::string line = reference.read_until("Nodes searched");
                reference_best = std::min(reference_best, seconds_since(start));
                reference_leaves = std::atoll(line.c_str() + std::strlen("Nodes searched: "));
            }
            const double theirs = static_cast<double>(reference_leaves) / reference_best;
            std::printf("  | stockfish %7.1f M leaves/s  ratio %.2f%s", theirs / 1e6, ours / theirs,
                        reference_leaves == leaves ? "" : "  (COUNTS DIFFER)");
            ratio_product *= ours / theirs;
            ++ratios;
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    if (ratios) std::printf("geometric mean ratio (ours / stockfish): %.2f\n", std::pow(ratio_product, 1.0 / ratios));
    reference.stop();

    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : static_cast<int>(std::thread::hardware_concurrency());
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
    std::printf("speed-up with %d threads: %.2f (goal 0.7 x %d = %.2f)\n", threads, speed[1] / speed[0], threads,
                0.7 * threads);
    return 0;
}
