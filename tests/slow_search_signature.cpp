// SPDX-License-Identifier: GPL-3.0-or-later
// The search's regression signatures: from a fresh process, "bench" (search
// group 3) and search group 1 must count the same iteration nodes and pass
// the same rows as when the search was last meant to change. A change of a
// figure here is a change of the search or the evaluation.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/engine_process.h"

namespace {

long iteration_nodes(const std::string& output) {
    long sum = 0;
    std::regex line("info depth \\d+ score cp -?\\d+ nodes (\\d+) ");
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) sum += std::stol((*it)[1]);
    return sum;
}

TEST(RegressionSignature, BenchKeepsItsNodeTotalAndRows) {
    auto r = engine_test::run_engine("bench\n", {}, 600000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(iteration_nodes(r.output), 28721016);
    EXPECT_NE(r.output.find("\nSEARCH TESTS 19/20 \n"), std::string::npos) << r.output.substr(r.output.size() - 300);
    EXPECT_NE(r.output.find("SEARCH FAIL: 'WAC.002' depth=18 (should b3b2 was b3b6) \n"), std::string::npos);
}

TEST(RegressionSignature, BenchSearchesWithOneThreadWhateverThreadsSays) {
    auto r = engine_test::run_engine("setoption name Threads value 8\nbench\n", {}, 600000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(iteration_nodes(r.output), 28721016);
}

// The form distributed testing runs: "veltrane bench" from the command line
// runs the same workload without reading input and ends with the signature
// and the speed on one line.
TEST(RegressionSignature, CommandLineBenchEndsWithTheSignatureAndTheSpeed) {
    auto r = engine_test::run_engine("go depth 1\n", {"bench"}, 600000);  // input is never read
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(iteration_nodes(r.output), 28721016);
    std::smatch last;
    EXPECT_TRUE(std::regex_search(r.output, last, std::regex("\nSEARCH TESTS 19/20 \n28721016 nodes ([1-9]\\d*) nps\n$")))
        << r.output.substr(r.output.size() - 300);
}

TEST(RegressionSignature, GroupOneKeepsItsNodeTotalAndRows) {
    auto r = engine_test::run_engine("test s 1\n", {}, 600000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(iteration_nodes(r.output), 8968058);
    EXPECT_NE(r.output.find("\nSEARCH TESTS 24/25 \n"), std::string::npos);
}

// The selective search's own signature: the same node total from every fresh
// process, on one line with the speed.
TEST(RegressionSignature, SelectiveBenchIsTheSameWorkloadEveryTime) {
    std::string first_total;
    for (int run = 0; run < 2; ++run) {
        auto r = engine_test::run_engine("", {"bench", "selective"}, 600000);
        EXPECT_EQ(r.status, 0);
        std::smatch last;
        ASSERT_TRUE(std::regex_search(r.output, last, std::regex("\n([1-9]\\d*) nodes [1-9]\\d* nps\n$"))) << r.output;
        if (run == 0) {
            first_total = last[1];
        } else {
            EXPECT_EQ(last[1], first_total);
        }
    }
}

}  // namespace
