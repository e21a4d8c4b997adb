// SPDX-License-Identifier: GPL-3.0-or-later
// A short run of the stress tool (tools/stress) against the built engine:
// random protocol-valid command sequences at random timing, in which every
// search must answer exactly once with a legal move, "isready" must be
// answered promptly during searches, and nothing may hang or crash. It runs
// in the sanitizer build too.
#include <gtest/gtest.h>

#include <string>

#include "support/node_tools.h"

namespace {

TEST(Stress, EverySearchAnswersOnceAndIsreadyIsAnsweredDuringSearches) {
    REQUIRE_TOOLS(node_tools::missing());
    std::string command = "node '" + node_tools::stress_dir + "/stress.js' --engine '" + std::string(VELTRANE_BINARY) +
                          "' --seed 1 --commands 600 --seconds 25 --grace 5000 --ready-ms 1000";
    node_tools::CommandResult r = node_tools::run_command(command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
    EXPECT_NE(r.output.find("\nfaults 0\n"), std::string::npos) << r.output;
}

TEST(Stress, FourSearchThreadsAnswerOnceAndStopTogether) {
    REQUIRE_TOOLS(node_tools::missing());
    std::string command = "node '" + node_tools::stress_dir + "/stress.js' --engine '" + std::string(VELTRANE_BINARY) +
                          "' --threads 4 --seed 2 --commands 400 --seconds 20 --grace 5000 --ready-ms 1000";
    node_tools::CommandResult r = node_tools::run_command(command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
    EXPECT_NE(r.output.find("\nfaults 0\n"), std::string::npos) << r.output;
}

}  // namespace
