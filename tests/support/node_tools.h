// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the Node.js tools in tools/match and tools/stress from tests, finds
// stockfish, and skips a test that needs a missing tool: with a reason on a
// developer's partial setup, as a failure under CI=true.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace node_tools {

inline const std::string source_dir = VELTRANE_SOURCE_DIR;
inline const std::string match_dir = source_dir + "/tools/match";
inline const std::string stress_dir = source_dir + "/tools/stress";

// Debian installs stockfish in /usr/games, which is often not on PATH.
inline std::string find_stockfish() {
    if (access("/usr/games/stockfish", X_OK) == 0) return "/usr/games/stockfish";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (std::size_t begin = 0; begin <= dirs.size();) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(begin, end - begin) + "/stockfish";
        if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
        begin = end + 1;
    }
    return "";
}

// The reason to skip, or empty when node and chess.js are there.
inline std::string missing() {
    if (std::system("node --version >/dev/null 2>&1") != 0) return "node is not installed";
    if (!std::filesystem::exists(match_dir + "/node_modules/chess.js/package.json"))
        return "tools/match/node_modules/chess.js is missing (tools/install-deps installs it)";
    return "";
}

// The reason to skip, or empty when stockfish is there.
inline std::string missing_stockfish() {
    if (!find_stockfish().empty()) return "";
    return "stockfish not found in /usr/games or on PATH (tools/install-deps installs it)";
}

// CI sets CI=true: there every tool the tests need must be installed.
inline bool running_in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

struct CommandResult {
    int status;          // exit status, -1 when ended by a signal
    std::string output;  // standard output and error
};

inline CommandResult run_command(const std::string& command) {
    CommandResult r{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) r.output.append(chunk, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace node_tools

// Skips the test when the reason is not empty; under CI=true the test fails
// instead, so that a CI run cannot pass with tests left out.
#define REQUIRE_TOOLS(reason)                                                                                                   \
    do {                                                                                                                        \
        const std::string missing_tool_reason = (reason);                                                                       \
        if (!missing_tool_reason.empty()) {                                                                                     \
            if (node_tools::running_in_ci()) FAIL() << missing_tool_reason << " (CI=true: the tests' tools must be installed)"; \
            GTEST_SKIP() << missing_tool_reason;                                                                                \
        }                                                                                                                       \
    } while (false)
