// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows build (veltrane.exe, cross-compiled with MinGW-w64) under Wine:
// driven through pipes like the Linux binary, it must print the same texts,
// count the same perft and bench nodes, search the same tree and play whole
// games against the Linux build.
//
// Where Wine is not installed or cannot start, the tests skip and say why;
// under CI=true a missing Wine is a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_process.h"
#include "support/engine_texts.h"
#include "support/node_tools.h"

using engine_test::BANNER;
using engine_test::EngineProcess;
using engine_test::RunResult;

namespace {

const std::string WINDOWS_EXE = VELTRANE_WINDOWS_EXE;
const std::string PREFIX = VELTRANE_WINE_PREFIX;
const std::string MATES = std::string(VELTRANE_SOURCE_DIR) + "/tests/data/epd_mates.epd";

// Debian's "wine" package puts wine on PATH; wine64 alone installs only the
// loader under /usr/lib/wine.
std::string find_wine() {
    node_tools::CommandResult r = node_tools::run_command("command -v wine");
    if (r.status == 0 && !r.output.empty()) return r.output.substr(0, r.output.find('\n'));
    if (access("/usr/lib/wine/wine64", X_OK) == 0) return "/usr/lib/wine/wine64";
    return "";
}

struct WineSetup {
    std::string wine;     // the loader, empty when not installed
    std::string problem;  // why the tests cannot run, empty when they can
};

// One Wine prefix in the build directory, booted once for all tests (they run
// as separate processes, so a lock file lets the first one boot it).
//
// Wine's server and its service processes outlive the program that started
// them and keep its standard streams open, so they are started here with
// every stream on /dev/null or a log, never from an engine: the server first,
// kept for a minute after its last client, then the boot.
WineSetup prepare_wine() {
    WineSetup setup{find_wine(), ""};
    if (setup.wine.empty()) {
        setup.problem = "wine is not installed (tools/install-deps installs wine and wine64)";
        return setup;
    }
    if (access(WINDOWS_EXE.c_str(), R_OK) != 0) {
        setup.problem = WINDOWS_EXE + " is missing: cross-build it first (README, Windows)";
        return setup;
    }
    setenv("WINEPREFIX", PREFIX.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEARCH", "win64", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);  // no Mono or Gecko installer
    std::filesystem::create_directories(PREFIX);
    const std::string ready_mark = PREFIX + "/.veltrane-ready";
    const std::string boot_log = PREFIX + ".boot.log";
    int lock = open((PREFIX + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    // Status 2: a server is already running.
    node_tools::run_command("wineserver -p60 </dev/null >/dev/null 2>&1");
    if (access(ready_mark.c_str(), F_OK) != 0) {
        node_tools::CommandResult boot =
            node_tools::run_command("'" + setup.wine + "' wineboot --init </dev/null >'" + boot_log + "' 2>&1");
        if (boot.status == 0) {
            std::ofstream(ready_mark) << "booted\n";
        } else {
            std::ifstream log(boot_log);
            std::stringstream text;
            text << log.rdbuf();
            setup.problem = "Wine cannot start (wineboot --init, status " + std::to_string(boot.status) + "): " + text.str();
        }
    }
    if (lock >= 0) close(lock);  // releases the lock
    return setup;
}

const WineSetup& wine_setup() {
    static const WineSetup setup = prepare_wine();
    return setup;
}

class WindowsBinary : public testing::Test {
protected:
    void SetUp() override {
        const WineSetup& setup = wine_setup();
        if (setup.problem.empty()) return;
        if (setup.wine.empty()) REQUIRE_TOOLS(setup.problem);
        GTEST_SKIP() << setup.problem;
    }

    // The engine runs as "sh -c ... wine veltrane.exe args" with its error
    // stream on /dev/null: whatever Wine starts on the side must not hold the
    // test's own streams open.
    static std::vector<std::string> wine_args(const std::vector<std::string>& args) {
        std::vector<std::string> all{"-c", "exec 2>/dev/null; exec \"$0\" \"$@\"", wine_setup().wine, WINDOWS_EXE};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    static RunResult run_windows(const std::string& input, const std::vector<std::string>& args = {}) {
        EngineProcess engine(wine_args(args), "/bin/sh");
        engine.send(input);
        engine.close_input();
        // Reads until the engine has ended rather than until its output
        // closes: a wineserver may still hold the pipe.
        RunResult r{"", -2};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (r.status == -2 && std::chrono::steady_clock::now() < deadline) {
            r.output += engine.read_all(50);
            r.status = engine.wait_exit(0);
        }
        r.output += engine.read_all(50);
        return r;
    }

    static RunResult run_linux(const std::string& input, const std::vector<std::string>& args = {}) {
        return engine_test::run_engine(input, args, 120000);
    }
};

// Speed figures and times differ from run to run; everything else must not.
std::string without_timing(const std::string& text) {
    static const std::regex nps(" nps [0-9]+");
    static const std::regex perft_time(R"(\(time = [0-9.]+s mps = [0-9]+\))");
    static const std::regex time_line(R"((^|\n)time [0-9.]+s\n)");
    std::string s = std::regex_replace(text, nps, " nps N");
    s = std::regex_replace(s, perft_time, "(time = T mps = N)");
    return std::regex_replace(s, time_line, "$1time T\n");
}

unsigned long long iteration_nodes(const std::string& output) {
    unsigned long long total = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        unsigned depth = 0;
        int score = 0;
        unsigned long long nodes = 0;
        if (std::sscanf(line.c_str(), "info depth %u score cp %d nodes %llu", &depth, &score, &nodes) == 3) total += nodes;
    }
    return total;
}

// Only DLLs that every Windows has: no MinGW runtime (libstdc++, libgcc,
// libwinpthread) needs to travel with the binary.
TEST(WindowsExecutable, ImportsOnlyWindowsSystemLibraries) {
    const std::string objdump = "x86_64-w64-mingw32-objdump";
    REQUIRE_TOOLS(node_tools::run_command("command -v " + objdump).status == 0
                      ? ""
                      : objdump + " is missing (binutils-mingw-w64, installed with g++-mingw-w64-x86-64-posix)");
    node_tools::CommandResult r = node_tools::run_command(objdump + " -p '" + WINDOWS_EXE + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    static const std::regex dll_line(R"(DLL Name: (\S+))");
    std::vector<std::string> dlls;
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), dll_line), end; it != end; ++it) dlls.push_back((*it)[1]);
    EXPECT_FALSE(dlls.empty()) << r.output;
    for (const std::string& dll : dlls) {
        std::string lower;
        for (char c : dll) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool system = lower == "kernel32.dll" || lower == "msvcrt.dll" || lower == "winmm.dll" || lower == "advapi32.dll" ||
                            lower == "user32.dll" || lower == "ntdll.dll" || lower.rfind("api-ms-win-", 0) == 0;
        EXPECT_TRUE(system) << dll << " would have to be shipped beside veltrane.exe";
    }
}

TEST_F(WindowsBinary, VersionFlagPrintsTheBannerWithUnixLineEnds) {
    RunResult run = run_windows("isready\n", {"-v"});
    EXPECT_EQ(run.output, BANNER);
    EXPECT_EQ(run.status, 0);
}

// A Windows GUI ends its lines with CR LF; the replies end in "\n" alone.
TEST_F(WindowsBinary, HandshakeWithWindowsLineEndsAnswersLikeLinux) {
    RunResult windows = run_windows("uci\r\nisready\r\nposition startpos\r\nd\r\nquit\r\n");
    RunResult linux = run_linux("uci\nisready\nposition startpos\nd\nquit\n");
    EXPECT_EQ(windows.status, 0);
    EXPECT_EQ(windows.output, linux.output);
    EXPECT_EQ(windows.output.find('\r'), std::string::npos);
    EXPECT_EQ(windows.output.compare(0, BANNER.size() + 22, BANNER + "id name veltrane v3.0\n"), 0) << windows.output;
    EXPECT_NE(windows.output.find("uciok\nreadyok\n" + engine_test::START_DIAGRAM), std::string::npos) << windows.output;
}

// A C long has 32 bits on Windows and 64 on Linux: numbers in commands are
// read as 64-bit on both, so a halfmove clock or a table offset past 32 bits
// comes out the same.
TEST_F(WindowsBinary, NumbersPastThirtyTwoBitsReadAsOnLinux) {
    const std::string input = "position fen 8/8/8/8/8/8/8/K1k5 w - - 4294967298 1\nd\ntt row 4294967297\nquit\n";
    RunResult windows = run_windows(input);
    RunResult linux = run_linux(input);
    EXPECT_EQ(windows.status, 0);
    EXPECT_NE(linux.output.find("fen: 8/8/8/8/8/8/8/K1k5 w - - 2\n"), std::string::npos) << linux.output;
    EXPECT_EQ(windows.output, linux.output);
}

TEST_F(WindowsBinary, PerftFiveFromTheStartCountsLikeLinux) {
    RunResult windows = run_windows("perft 5\nquit\n");
    EXPECT_EQ(windows.status, 0);
    EXPECT_NE(windows.output.find("\ntotal = 4865609 "), std::string::npos) << windows.output;
    EXPECT_EQ(without_timing(windows.output), without_timing(run_linux("perft 5\nquit\n").output));
}

// The embedded network, and the same network read from its file, score as on Linux.
TEST_F(WindowsBinary, NetworkScoresLikeLinux) {
    const std::string input = "nneval\nposition startpos moves e2e4 d7d5 e4d5\nnneval\nsetoption name EvalFile value " +
                              std::string(VELTRANE_SOURCE_DIR) + "/src/eval/nnue/embedded.nnue\nnneval\nquit\n";
    RunResult windows = run_windows(input);
    EXPECT_EQ(windows.status, 0);
    EXPECT_NE(windows.output.find("\nnetwork score "), std::string::npos) << windows.output;
    EXPECT_NE(windows.output.find(": network loaded\n"), std::string::npos) << windows.output;
    EXPECT_EQ(windows.output, run_linux(input).output);
}

TEST_F(WindowsBinary, BenchHasTheNodeSignatureAndTheSameLinesAsLinux) {
    RunResult windows = run_windows("bench\nquit\n");
    EXPECT_EQ(windows.status, 0);
    EXPECT_EQ(iteration_nodes(windows.output), 28721016u);
    EXPECT_EQ(without_timing(windows.output), without_timing(run_linux("bench\nquit\n").output));
}

// The search of a fixed depth is the same tree on both platforms.
TEST_F(WindowsBinary, GoDepthEightAnswersWithTheLinuxSearch) {
    const std::string input = "position startpos moves e2e4 e7e5\ngo depth 8\n";
    std::string texts[2];
    for (int platform = 0; platform < 2; ++platform) {
        std::vector<std::string> args;
        std::unique_ptr<EngineProcess> engine =
            platform == 0 ? std::make_unique<EngineProcess>(wine_args(args), "/bin/sh") : std::make_unique<EngineProcess>(args);
        engine->send(input);
        for (const std::string& line : engine->read_until("bestmove ", 60000)) texts[platform] += line + "\n";
        engine->send_line("quit");
        EXPECT_EQ(engine->wait_exit(30000), 0);
    }
    EXPECT_NE(texts[0].find("info depth 8 "), std::string::npos) << texts[0];
    EXPECT_EQ(without_timing(texts[0]), without_timing(texts[1]));
}

#ifdef VELTRANE_SYZYGY
// The tablebases named by a Windows path (';' between folders): the same
// tables found and the same search, probes and hits as on Linux.
TEST_F(WindowsBinary, TablebasesFromAWindowsPathSearchAsOnLinux) {
    const std::string tables = VELTRANE_SYZYGY_DIR;
    if (!std::filesystem::exists(tables + "/KRvK.rtbw")) {
        if (node_tools::running_in_ci()) FAIL() << "no Syzygy tables in " << tables << " (CI=true)";
        GTEST_SKIP() << "no Syzygy tables in " << tables;
    }
    std::string windows_tables = "Z:" + tables;
    std::replace(windows_tables.begin(), windows_tables.end(), '/', '\\');
    const std::string search = "position fen R7/P4k2/8/8/8/8/r7/6K1 w - - 0 1\ngo depth 12\n";
    const std::string paths[2] = {"C:\\nonexistent;" + windows_tables, "/nonexistent:" + tables};
    std::string texts[2];
    for (int platform = 0; platform < 2; ++platform) {
        std::unique_ptr<EngineProcess> engine = platform == 0 ? std::make_unique<EngineProcess>(wine_args({}), "/bin/sh")
                                                              : std::make_unique<EngineProcess>(std::vector<std::string>{});
        engine->send("uci\nsetoption name SyzygyPath value " + paths[platform] + "\n" + search);
        for (const std::string& line : engine->read_until("bestmove ", 60000)) texts[platform] += line + "\n";
        engine->send_line("quit");
        EXPECT_EQ(engine->wait_exit(30000), 0);
    }
    static const std::regex time_field(" time [0-9]+");
    EXPECT_NE(texts[0].find("info string found 35 tablebases of up to 4 pieces\n"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find(" tbhits "), std::string::npos) << texts[0];
    EXPECT_EQ(std::regex_replace(without_timing(texts[0]), time_field, ""),
              std::regex_replace(without_timing(texts[1]), time_field, ""));
}
#endif

// Helper threads on Windows threads: the shared perft counts as one thread
// does, and a search on four threads answers.
TEST_F(WindowsBinary, FourThreadsCountAndSearch) {
    EngineProcess engine(wine_args({}), "/bin/sh");
    engine.send("setoption name Threads value 4\nperft 5\n");
    std::vector<std::string> perft = engine.read_until("total = ", 60000);
    EXPECT_EQ(perft.back().rfind("total = 4865609 ", 0), 0u) << perft.back();
    EXPECT_EQ(perft.size(), 20u + 1u + 5u) << "the banner, 20 root moves and the total";
    engine.send("position startpos moves e2e4\ngo depth 10\n");
    std::vector<std::string> search = engine.read_until("bestmove ", 60000);
    EXPECT_NE(search[search.size() - 2].find("info depth 10 "), std::string::npos) << search[search.size() - 2];
    engine.send("quit\n");
    EXPECT_EQ(engine.wait_exit(30000), 0);
}

TEST_F(WindowsBinary, GoInfiniteAnswersOnceAfterStop) {
    EngineProcess engine(wine_args({}), "/bin/sh");
    engine.send("go infinite\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    engine.send("isready\n");
    for (const std::string& line : engine.read_until("readyok", 30000))
        EXPECT_NE(line.rfind("bestmove", 0), 0u) << "answered before stop";
    engine.send("stop\n");
    engine.read_until("bestmove ", 30000);
    engine.send("isready\n");
    for (const std::string& line : engine.read_until("readyok", 30000))
        EXPECT_NE(line.rfind("bestmove", 0), 0u) << "a second answer";
    engine.send("quit\n");
    EXPECT_EQ(engine.wait_exit(30000), 0);
}

// The EPD runner reads a file by its Unix path (Wine's drive Z:), with Unix
// and with Windows line ends.
TEST_F(WindowsBinary, EpdRunScoresLikeLinux) {
    std::ifstream in(MATES, std::ios::binary);
    std::string crlf;
    for (std::string line; std::getline(in, line);) crlf += line + "\r\n";
    const std::string crlf_file =
        std::filesystem::temp_directory_path() / ("veltrane-wine-mates-" + std::to_string(getpid()) + ".epd");
    std::ofstream(crlf_file, std::ios::binary) << crlf;
    RunResult windows = run_windows("", {"--epd", "100", "1", MATES, crlf_file});
    std::filesystem::remove(crlf_file);
    EXPECT_EQ(windows.status, 0);
    const std::string expected =
        "ms = 100\nrounds = 1\nstarting round 1 ...\n"
        "file " +
        MATES +
        " : 111101 = 5 / 6\n"
        "file " +
        crlf_file +
        " : 111101 = 5 / 6\n"
        "round score 10 / 12 \nTOTAL EPD TEST 10 / 12 \n";
    EXPECT_EQ(without_timing(windows.output), BANNER + expected + "time T\n") << windows.output;
}

// Two games at a fast clock, the Windows engine with pondering and its book,
// refereed by the match runner: no forfeit, illegal move, crash or hang.
TEST_F(WindowsBinary, PlaysTwoGamesAgainstTheLinuxBuild) {
    REQUIRE_TOOLS(node_tools::missing());
    const std::string pgn = std::filesystem::temp_directory_path() / ("veltrane-wine-match-" + std::to_string(getpid()) + ".pgn");
    const std::string command = "node '" + node_tools::match_dir + "/match.js' --engine 'cmd=" + wine_setup().wine + " " +
                                WINDOWS_EXE + "' name=windows ponder option.OwnBook=true" +
                                " --engine 'cmd=" + std::string(VELTRANE_BINARY) + "' name=linux" +
                                " --games 2 --tc 2000+50 --draw-after 150 --pgn '" + pgn + "'";
    node_tools::CommandResult r = node_tools::run_command(command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.output << "games: " << pgn;
    EXPECT_NE(r.output.find("games 2 in"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("A windows: forfeits 0, illegal 0, crashes 0, hangs 0, ponder violations 0;"), std::string::npos)
        << r.output;
    if (r.status == 0) std::filesystem::remove(pgn);
}

}  // namespace
