// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up CPU check on the real binaries, run under qemu-user's
// emulation of older x86-64 CPUs (qemu-x86_64 -cpu <model>), driven through
// pipes as a GUI does: this build refuses a model that lacks what it was
// compiled for with its one line and status 1, never an illegal instruction,
// and the plain x86-64 build runs on the oldest model and searches the same
// tree there as this build does on this machine.
//
// Where qemu-x86_64 is not installed the tests skip and say why; under
// CI=true that is a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/engine_texts.h"
#include "support/node_tools.h"

using engine_test::BANNER;
using engine_test::EngineProcess;
using engine_test::UCI_REPLY;

namespace {

const std::string PLAIN_BINARY = VELTRANE_PLAIN_BINARY;
const std::string CPU_PROBE = VELTRANE_CPU_PROBE;

// The extensions the compiler may use in this build (this test is compiled
// with the engine's target flags), in the order the refusal line names them.
const std::vector<std::string> THIS_BUILD_USES = {
#ifdef __SSE3__
    "sse3",
#endif
#ifdef __SSSE3__
    "ssse3",
#endif
#ifdef __SSE4_1__
    "sse4.1",
#endif
#ifdef __SSE4_2__
    "sse4.2",
#endif
#ifdef __POPCNT__
    "popcnt",
#endif
#ifdef __AVX__
    "avx",
#endif
#ifdef __AVX2__
    "avx2",
#endif
#ifdef __BMI__
    "bmi",
#endif
#ifdef __BMI2__
    "bmi2",
#endif
#ifdef __FMA__
    "fma",
#endif
#ifdef __LZCNT__
    "lzcnt",
#endif
#ifdef __MOVBE__
    "movbe",
#endif
#ifdef __F16C__
    "f16c",
#endif
#ifdef __AVX512F__
    "avx512f",
#endif
#ifdef __AVX512BW__
    "avx512bw",
#endif
#ifdef __AVX512DQ__
    "avx512dq",
#endif
#ifdef __AVX512VL__
    "avx512vl",
#endif
#ifdef __AVX512CD__
    "avx512cd",
#endif
#ifdef __AVX512VNNI__
    "avx512vnni",
#endif
#ifdef __SSE4A__
    "sse4a",
#endif
};

const std::vector<std::string> V2 = {"sse3", "ssse3", "sse4.1", "sse4.2", "popcnt"};
const std::vector<std::string> V3 = {"sse3", "ssse3", "sse4.1", "sse4.2", "popcnt", "avx", "avx2",
                                     "bmi",  "bmi2",  "fma",    "lzcnt",  "movbe",  "f16c"};

// QEMU's CPU models, each with the extensions above that it offers and the
// highest level it runs: a CPU before x86-64-v2, a Nehalem (v2) and a Haswell
// (v3, no SSE4a and no AVX-512).
struct CpuModel {
    const char* name;
    std::vector<std::string> offers;
    const char* best_level;
};
const CpuModel MODELS[] = {
    {"qemu64", {"sse3"}, "x86-64"},
    {"Nehalem", V2, "x86-64-v2"},
    {"Haswell-v4", V3, "x86-64-v3"},
};

std::string find_qemu() {
    node_tools::CommandResult r = node_tools::run_command("command -v qemu-x86_64");
    return r.status == 0 && !r.output.empty() ? r.output.substr(0, r.output.find('\n')) : "";
}

const std::string& qemu() {
    static const std::string path = find_qemu();
    return path;
}

class EmulatedCpu : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOLS(qemu().empty() ? "qemu-x86_64 is not installed (tools/install-deps installs qemu-user)" : "");
    }

    // The program under the emulated model. QEMU's warnings about host
    // features it leaves out of a model go to its error stream, which is
    // dropped: the engine's answers, its refusal included, are on stdout.
    static std::unique_ptr<EngineProcess> start(const std::string& model, const std::string& program) {
        return std::make_unique<EngineProcess>(
            std::vector<std::string>{"-c", "exec 2>/dev/null; exec \"$0\" \"$@\"", qemu(), "-cpu", model, program}, "/bin/sh");
    }
};

std::string joined(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

std::vector<std::string> lacking(const std::vector<std::string>& needed, const std::vector<std::string>& offered) {
    std::vector<std::string> missing;
    for (const std::string& n : needed)
        if (std::find(offered.begin(), offered.end(), n) == offered.end()) missing.push_back(n);
    return missing;
}

// What the tests assume of each model, read through the compiler's probe (not
// the engine's): should a QEMU release change a model, this says so first.
TEST_F(EmulatedCpu, EachModelOffersTheExtensionsTheTestsAssume) {
    for (const CpuModel& model : MODELS) {
        std::unique_ptr<EngineProcess> probe = start(model.name, CPU_PROBE);
        EXPECT_EQ(probe->read_all(30000), joined(model.offers) + "\n") << model.name;
        EXPECT_EQ(probe->wait_exit(30000), 0) << model.name;
    }
}

// The engine gets "uci" and "isready" as from a GUI, its input kept open. On
// a model that lacks part of what this build uses, the one line names each
// missing extension, this build's VELTRANE_ARCH and the level to use instead,
// and nothing else is printed (not even the banner); the status is 1, not an
// illegal instruction's signal. On a model that has all of it, the engine
// answers as usual.
TEST_F(EmulatedCpu, ThisBuildRefusesEachModelThatLacksWhatItUsesInOneLine) {
    for (const CpuModel& model : MODELS) {
        std::unique_ptr<EngineProcess> engine = start(model.name, VELTRANE_BINARY);
        engine->send("uci\nisready\n");
        const std::vector<std::string> missing = lacking(THIS_BUILD_USES, model.offers);
        if (missing.empty()) {
            std::string text;
            for (const std::string& line : engine->read_until("readyok", 60000)) text += line + "\n";
            EXPECT_EQ(text, BANNER + UCI_REPLY + "readyok\n") << model.name << " has all this build uses";
            engine->send("quit\n");
            EXPECT_EQ(engine->wait_exit(30000), 0) << model.name;
            continue;
        }
        EXPECT_EQ(engine->read_all(30000), "this CPU lacks " + joined(missing) +
                                               ", which this build of Veltrane (VELTRANE_ARCH=" + VELTRANE_ARCH_NAME +
                                               ") needs: use a build for " + model.best_level + "\n")
            << model.name;
        EXPECT_EQ(engine->wait_exit(30000), 1) << model.name << " (-1: ended by a signal, -2: still running)";
    }
}

// The plain x86-64 build on a CPU older than x86-64-v2: the handshake, a
// perft count that needs bit counting without POPCNT, and a search that is the
// same tree as this build's on this machine (the speeds aside).
TEST_F(EmulatedCpu, ThePlainBuildRunsOnTheOldestModelAndSearchesTheSameTree) {
    std::unique_ptr<EngineProcess> plain = start("qemu64", PLAIN_BINARY);
    plain->send("uci\nisready\n");
    std::string handshake;
    for (const std::string& line : plain->read_until("readyok", 60000)) handshake += line + "\n";
    EXPECT_EQ(handshake, BANNER + UCI_REPLY + "readyok\n");

    plain->send("perft 4\n");
    const std::string total = plain->read_until("total = ", 60000).back();
    EXPECT_EQ(total.rfind("total = 197281 ", 0), 0u) << total;

    const std::string search = "ucinewgame\nposition startpos moves e2e4 e7e5\ngo depth 9\n";
    auto search_text = [&search](EngineProcess& engine) {
        static const std::regex speed(" (nps|time) [0-9]+");
        engine.send(search);
        std::string text;
        for (const std::string& line : engine.read_until("bestmove ", 120000)) text += std::regex_replace(line, speed, "") + "\n";
        return text;
    };
    const std::string emulated = search_text(*plain);
    EngineProcess here;
    here.send("uci\n");
    here.read_until("uciok");
    EXPECT_EQ(emulated, search_text(here));
    EXPECT_NE(emulated.find("info depth 9 "), std::string::npos) << emulated;

    for (EngineProcess* engine : {plain.get(), &here}) {
        engine->send("quit\n");
        EXPECT_EQ(engine->wait_exit(30000), 0);
    }
}

}  // namespace
