// Search speed: runs the engine's own "bench" (search group 3, twenty
// positions at fixed depths, from a fresh process) and prints the total of
// its iteration node counts, the time and the nodes per second. When Debian's
// stockfish is installed, its single-thread "bench" runs in the same
// invocation and our speed is printed as a ratio to it.
//
// Usage: search_bench [engine binary]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* STOCKFISH = "/usr/games/stockfish";

struct Figures {
    unsigned long long nodes = 0;
    double seconds = 0;
    unsigned long long nps = 0;
    bool ok = false;
};

Figures run_ours(const std::string& binary) {
    Figures f;
    std::string command = "printf 'bench\\nquit\\n' | '" + binary + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return f;
    char line[16384];
    while (std::fgets(line, sizeof line, pipe)) {
        unsigned depth;
        int score;
        unsigned long long nodes;
        if (std::sscanf(line, "info depth %u score cp %d nodes %llu", &depth, &score, &nodes) == 3) f.nodes += nodes;
        double seconds;
        if (std::sscanf(line, "time %lfs", &seconds) == 1) {
            f.seconds = seconds;
            f.ok = true;
        }
    }
    pclose(pipe);
    if (f.seconds > 0) f.nps = static_cast<unsigned long long>(f.nodes / f.seconds);
    return f;
}

Figures run_stockfish() {
    Figures f;
    FILE* pipe = popen("/usr/games/stockfish bench 2>&1", "r");
    if (!pipe) return f;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        unsigned long long value;
        if (std::sscanf(line, "Nodes searched : %llu", &value) == 1) f.nodes = value;
        if (std::sscanf(line, "Nodes/second : %llu", &value) == 1) {
            f.nps = value;
            f.ok = true;
        }
        double ms;
        if (std::sscanf(line, "Total time (ms) : %lf", &ms) == 1) f.seconds = ms / 1000.0;
    }
    pclose(pipe);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string binary = argc > 1 ? argv[1] : VELTRANE_BINARY;
    Figures ours = run_ours(binary);
    if (!ours.ok) {
        std::fprintf(stderr, "search_bench: no result from %s\n", binary.c_str());
        return 1;
    }
    std::printf("veltrane bench:  nodes %llu  time %.3f s  nps %llu\n", ours.nodes, ours.seconds, ours.nps);
    FILE* probe = std::fopen(STOCKFISH, "r");
    if (probe == nullptr) {
        std::printf("stockfish not installed: no ratio\n");
        return 0;
    }
    std::fclose(probe);
    Figures reference = run_stockfish();
    if (!reference.ok) {
        std::printf("stockfish bench gave no figures\n");
        return 0;
    }
    std::printf("stockfish bench: nodes %llu  time %.3f s  nps %llu (1 thread, 16 MiB, depth 13)\n", reference.nodes,
                reference.seconds, reference.nps);
    std::printf("nps ratio veltrane / stockfish: %.2f\n", static_cast<double>(ours.nps) / static_cast<double>(reference.nps));
    return 0;
}
