// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of "veltrane datagen": every option read, and the words
// it cannot go on from refused with a message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "datagen/datagen.h"

namespace {

// Passes word lists to the datagen option parser and checks the resulting fields, or the message
// and exit status when it refuses. The helper takes the words by value to get writable characters
// for the char pointers, which stay valid until it returns. The list starts with the first option,
// without a program name, and has no closing null pointer, so the count alone marks its end.
DatagenOptions parse(std::vector<std::string> words) {
    std::vector<char*> pointers;
    for (std::string& w : words) pointers.push_back(w.data());
    return datagen_parse_args(static_cast<int>(pointers.size()), pointers.data());
}

TEST(DatagenArgs, ReadsEveryOption) {
    const DatagenOptions o =
        parse({"--out",   "d.bin", "--positions",     "5000000", "--threads",      "15", "--seed",        "7",
               "--nodes", "8000",  "--opening-nodes", "500",     "--random-plies", "10", "--opening-max", "250",
               "--hash",  "32",    "--progress",      "5",       "--games",        "90"});
    // The numbers given are all different, so a value stored in the wrong field fails its check.
    EXPECT_EQ(o.output, "d.bin");
    EXPECT_EQ(o.positions, 5000000u);
    EXPECT_EQ(o.games, 90u);
    EXPECT_EQ(o.threads, 15);
    EXPECT_EQ(o.seed, 7u);
    EXPECT_EQ(o.nodes, 8000u);
    EXPECT_EQ(o.opening_nodes, 500u);
    EXPECT_EQ(o.random_plies, 10);
    EXPECT_EQ(o.opening_max_score, 250);
    EXPECT_EQ(o.hash_mb, 32);
    EXPECT_EQ(o.progress_seconds, 5.0);
}

TEST(DatagenArgs, RefusesWhatItCannotGoOnFrom) {
    struct Case {
        std::vector<std::string> words;
        const char* message;
    };
    // Each message is a pattern that may match anywhere in the output, so a leading part is
    // enough. The parser ends the process, which is why each case runs in a child. A case needs at
    // least two words, as the failure text prints both.
    const Case cases[] = {
        {{"--positions", "10"}, "datagen: no --out file"},
        {{"--out", "d.bin"}, "datagen: no goal"},
        {{"--out", "d.bin", "--games", "ten"}, "datagen: --games needs a number from 1 to"},
        {{"--out", "d.bin", "--games", "-3"}, "datagen: --games needs a number"},
        {{"--out", "d.bin", "--games", "5", "--threads", "0"}, "datagen: --threads needs a number from 1 to 1024"},
        {{"--out", "d.bin", "--games", "5", "--colour", "white"}, "datagen: unknown option --colour"},
        {{"--out", "d.bin", "--games"}, "datagen: --games needs a value"},
    };
    // The refusal is printed on standard output, which the dying child sends to standard error here.
    for (const Case& c : cases)
        EXPECT_EXIT((dup2(2, 1), parse(c.words)), ::testing::ExitedWithCode(1), c.message) << c.words[0] << " " << c.words[1];
}

}  // namespace
