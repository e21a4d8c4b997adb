// SPDX-License-Identifier: GPL-3.0-or-later
// The network through the binary: "nneval", the "EvalFile" option with good,
// missing and damaged files (the engine keeps the network it had), and the
// "Network" option.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/engine_texts.h"

using engine_test::after_banner;
using engine_test::run_engine;

namespace {

const std::string EMBEDDED = std::string(VELTRANE_SOURCE_DIR) + "/src/eval/nnue/embedded.nnue";

std::string copy_of_network(const std::string& name, std::size_t keep) {
    std::ifstream in(EMBEDDED, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(std::min(keep, bytes.size())));
    return path;
}

// The first line names the network and its shape; the arithmetic path at
// its end depends on the build.
std::string network_line(const std::string& name) {
    return "network " + name + ": (768 -> 512) x 2 -> 1, squared clipped ReLU, ";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(text.substr(at, nl - at));
    return lines;
}

TEST(Network, NnevalScoresTheCurrentPositionFromBothSides) {
    auto run = run_engine("nneval\nposition startpos moves e2e4\nnneval\n");
    const auto lines = lines_of(after_banner(run.output));
    ASSERT_EQ(lines.size(), 4u) << run.output;
    EXPECT_EQ(lines[0].rfind(network_line("<embedded>"), 0), 0u) << lines[0];
    // White to move: the two figures are the same.
    const int start = std::stoi(lines[1].substr(std::string("network score ").size()));
    EXPECT_EQ(lines[1],
              "network score " + std::to_string(start) + " cp for the side to move, " + std::to_string(start) + " cp for White");
    // After 1. e4 Black is to move: the two figures have opposite signs.
    const int side = std::stoi(lines[3].substr(std::string("network score ").size()));
    EXPECT_EQ(lines[3],
              "network score " + std::to_string(side) + " cp for the side to move, " + std::to_string(-side) + " cp for White");
    EXPECT_EQ(run.status, 0);
}

// A copy of the embedded network's file scores the start position as the
// embedded network does. A file of 512 hidden units is 40 header bytes,
// 768 x 512 + 512 + 2 x 512 int16 weights, an int32 bias and 8 checksum bytes.
TEST(Network, EvalFileLoadsAGoodFileAndKeepsTheNetworkOnABadOne) {
    const std::string start_score = lines_of(after_banner(run_engine("nneval\n").output)).at(1);
    const std::string good = copy_of_network("veltrane net copy.nnue", ~std::size_t{0});
    const std::string short_file = copy_of_network("short.nnue", 1000);
    auto run = run_engine("setoption name EvalFile value " + good + "\nnneval\n" +
                          "setoption name EvalFile value /no/such/file.nnue\n"
                          "setoption name EvalFile value " +
                          short_file + "\nnneval\nsetoption name EvalFile value <embedded>\nnneval\n");
    const auto lines = lines_of(after_banner(run.output));
    ASSERT_EQ(lines.size(), 9u) << run.output;
    EXPECT_EQ(lines[0], "info string EvalFile " + good + ": network loaded");
    EXPECT_EQ(lines[1].rfind(network_line(good), 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], start_score);
    EXPECT_EQ(lines[3], "info string EvalFile /no/such/file.nnue: cannot open the file; keeping the network " + good);
    EXPECT_EQ(lines[4], "info string EvalFile " + short_file +
                            ": short file: 1000 bytes, the header asks for 789556; keeping the network " + good);
    EXPECT_EQ(lines[5].rfind(network_line(good), 0), 0u) << lines[5];
    EXPECT_EQ(lines[7].rfind(network_line("<embedded>"), 0), 0u) << lines[7];
    EXPECT_EQ(lines[8], start_score);
    EXPECT_EQ(run.status, 0);
}

TEST(Network, NetworkOptionTakesCheckValues) {
    auto run = run_engine("setoption name Network value false\nsetoption name network value TRUE\nisready\n");
    EXPECT_EQ(after_banner(run.output), "readyok\n");
}

}  // namespace
