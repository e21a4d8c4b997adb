// SPDX-License-Identifier: GPL-3.0-or-later
// Replays the checked-in fuzz corpus (fuzz/corpus/<target>/*) through the
// same target functions the libFuzzer programs run, each input in a child
// process of its own, as the engine would meet it: the child must either
// finish or end through `require` (status 1), never die by a signal, hang,
// break a target's property check or draw a sanitizer report.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Empty when the input was handled soundly, else what went wrong.
std::string replay_in_child(const fuzz::Target& target, const std::string& input) {
    char stderr_path[] = "/tmp/veltrane-fuzz-replay-XXXXXX";
    const int stderr_fd = mkstemp(stderr_path);
    if (stderr_fd < 0) return "cannot create a file for the child's standard error";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(stderr_fd, 2);
        fuzz::init_engine();
        target.run(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        std::fflush(nullptr);
        _exit(0);
    }
    close(stderr_fd);
    int status = 0;
    bool finished = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        finished = waitpid(pid, &status, WNOHANG) == pid;
        if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!finished) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    const std::string errors = read_file(stderr_path);
    unlink(stderr_path);
    if (!finished) return "hangs (killed after 120 s)\n" + errors;
    if (WIFSIGNALED(status)) return "dies by signal " + std::to_string(WTERMSIG(status)) + "\n" + errors;
    const int code = WEXITSTATUS(status);
    if (code != 0 && code != 1) return "exits with status " + std::to_string(code) + "\n" + errors;
    for (const char* mark : {"Sanitizer", "runtime error", "fuzz property failed"})
        if (errors.find(mark) != std::string::npos) return "reports on standard error\n" + errors;
    return "";
}

std::vector<std::string> target_names() {
    std::size_t count = 0;
    const fuzz::Target* all = fuzz::targets(&count);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back(all[i].name);
    return names;
}

class FuzzCorpusReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzCorpusReplay, EveryInputEndsSoundly) {
    const fuzz::Target* target = fuzz::find_target(GetParam().c_str());
    ASSERT_NE(target, nullptr);
    const fs::path dir = fs::path(VELTRANE_SOURCE_DIR) / "fuzz" / "corpus" / GetParam();
    ASSERT_TRUE(fs::is_directory(dir)) << "no corpus for target " << GetParam() << " in " << dir;
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << "empty corpus " << dir;
    for (const fs::path& input : inputs) {
        const std::string problem = replay_in_child(*target, read_file(input));
        EXPECT_EQ(problem, "") << "input " << input;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusReplay, ::testing::ValuesIn(target_names()),
                         [](const auto& param_info) { return param_info.param; });

}  // namespace
