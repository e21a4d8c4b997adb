// SPDX-License-Identifier: GPL-3.0-or-later
// "veltrane datagen" through the binary: a seed and a thread count give the
// same file twice, another seed another file, and the file is a data header
// followed by whole records whose fields are in range.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/engine_process.h"

using engine_test::run_engine;

namespace {

std::vector<unsigned char> generate(const std::string& name, int seed) {
    const std::string path = ::testing::TempDir() + name;
    auto run = run_engine("", {"datagen", "--out", path, "--games", "4", "--threads", "2", "--nodes", "1500", "--opening-nodes",
                               "300", "--seed", std::to_string(seed)});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\ndatagen: 4 games, "), std::string::npos) << run.output;
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Datagen, SameSeedWritesTheSameRecords) {
    const std::vector<unsigned char> first = generate("first.bin", 5);
    const std::vector<unsigned char> again = generate("again.bin", 5);
    const std::vector<unsigned char> other = generate("other.bin", 6);
    ASSERT_GT(first.size(), 16u + 32u * 40u);  // four games give far more than 40 quiet positions
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);

    // "VELTDATA", version 1, 32-byte records.
    EXPECT_EQ(std::string(first.begin(), first.begin() + 8), "VELTDATA");
    EXPECT_EQ(first[8], 1);
    EXPECT_EQ(first[12], 32);
    ASSERT_EQ((first.size() - 16) % 32, 0u);
    for (std::size_t at = 16; at < first.size(); at += 32) {
        int pieces = 0;
        for (int i = 0; i < 8; ++i) pieces += __builtin_popcount(first[at + i]);
        EXPECT_GE(pieces, 2) << "record at " << at;
        EXPECT_LE(pieces, 32) << "record at " << at;
        EXPECT_LE(first[at + 26], 2) << "result of the record at " << at;
        EXPECT_LE(first[at + 27], 1) << "side to move of the record at " << at;
        EXPECT_EQ(first[at + 29], 0) << "reserved byte of the record at " << at;
    }
}

}  // namespace
