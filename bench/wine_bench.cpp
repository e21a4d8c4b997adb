// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the Windows build under Wine against the Linux build: both run the
// engine's "bench" (search group 3) in fresh processes, taking turns, and the
// best nodes per second of each is printed with their ratio. Both must count
// the same nodes (the bench signature).
//
// Usage: wine_bench [veltrane.exe [linux binary [rounds]]]
// (defaults: the Windows binary the build was configured with, this build's
// binary, 3 rounds). Wine runs in its own prefix under the build directory.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Figures {
    unsigned long long nodes = 0;
    double seconds = 0;
    double nps = 0;
};

// The iteration node counts and the elapsed time of one "bench" run.
Figures run_bench(const std::string& command) {
    Figures f;
    FILE* pipe = popen(("printf 'bench\\nquit\\n' | " + command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return f;
    char line[16384];
    while (std::fgets(line, sizeof line, pipe)) {
        unsigned depth;
        int score;
        unsigned long long nodes;
        if (std::sscanf(line, "info depth %u score cp %d nodes %llu", &depth, &score, &nodes) == 3) f.nodes += nodes;
        double seconds;
        if (std::sscanf(line, "time %lfs", &seconds) == 1) f.seconds = seconds;
    }
    pclose(pipe);
    if (f.seconds > 0) f.nps = static_cast<double>(f.nodes) / f.seconds;
    return f;
}

void keep_best(Figures& best, const Figures& run) {
    if (run.nps > best.nps) best = run;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string exe = argc > 1 ? argv[1] : VELTRANE_WINDOWS_EXE;
    const std::string linux_binary = argc > 2 ? argv[2] : VELTRANE_BINARY;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (exe.empty() || access(exe.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "wine_bench: no Windows binary (give its path, or configure with -DVELTRANE_WINDOWS_EXE)\n");
        return 2;
    }
    if (std::system("command -v wine >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "wine_bench: wine is not installed\n");
        return 2;
    }
    const std::string prefix = VELTRANE_WINE_PREFIX;
    std::filesystem::create_directories(prefix);
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEARCH", "win64", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    // A server detached from our pipes, so that reading an engine's output
    // ends when the engine does; the first run in a new prefix boots it.
    if (std::system("wineserver -p60 </dev/null >/dev/null 2>&1; wine wineboot </dev/null >/dev/null 2>&1") == -1) return 2;

    Figures linux_best, windows_best;
    for (int round = 0; round < rounds; ++round) {
        keep_best(linux_best, run_bench("'" + linux_binary + "'"));
        keep_best(windows_best, run_bench("wine '" + exe + "'"));
    }
    std::printf("linux   bench: nodes %llu  time %.3f s  nps %.0f\n", linux_best.nodes, linux_best.seconds, linux_best.nps);
    std::printf("windows bench: nodes %llu  time %.3f s  nps %.0f (under Wine)\n", windows_best.nodes, windows_best.seconds,
                windows_best.nps);
    if (linux_best.nps <= 0 || windows_best.nps <= 0) {
        std::fprintf(stderr, "wine_bench: a bench run gave no figures\n");
        return 1;
    }
    if (linux_best.nodes != windows_best.nodes) std::printf("node counts differ: the builds search differently\n");
    std::printf("nps ratio windows / linux: %.3f (best of %d runs each, taking turns)\n", windows_best.nps / linux_best.nps,
                rounds);
    return 0;
}
