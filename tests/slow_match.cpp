// SPDX-License-Identifier: GPL-3.0-or-later
// Whole games at a fast clock against stockfish through the match runner
// (tools/match), which referees every move with chess.js: the engine must
// never lose on time, play an illegal move, crash, hang or answer a ponder
// search early. Also runs the self-tests of the match tools and the stress tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/node_tools.h"

namespace {

using node_tools::CommandResult;
using node_tools::run_command;

// Every test file of tools/match/test: adjudication of faults and scores, the
// referee, SPRT statistics and runs, the openings maker, the gauntlet and the
// calibration fit (the fake engine they use lives in tools/match/testing).
TEST(MatchRunner, SelfTestAdjudicatesForfeitsIllegalMovesCrashesAndHangs) {
    REQUIRE_TOOLS(node_tools::missing());
    CommandResult r = run_command("node --test '" + node_tools::match_dir + "/test/'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("# fail 0"), std::string::npos) << r.output;
}

TEST(StressTool, SelfTestReportsMissingAnswersEarlyAnswersCrashesAndBadQuits) {
    REQUIRE_TOOLS(node_tools::missing());
    CommandResult r = run_command("node --test '" + node_tools::stress_dir + "/test/stress.test.js'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("# fail 0"), std::string::npos) << r.output;
}

struct MatchCase {
    const char* name;
    const char* engine_settings;  // extra --engine words for veltrane
    const char* runner_options;   // @SOURCE@ stands for the source directory
    int games = 2;
};
// Failures name the case, not its bytes.
void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.name; }

class MatchAgainstStockfish : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchAgainstStockfish, NoForfeitIllegalMoveCrashOrHang) {
    REQUIRE_TOOLS(node_tools::missing());
    std::string stockfish = node_tools::find_stockfish();
    REQUIRE_TOOLS(node_tools::missing_stockfish());
    const MatchCase& c = GetParam();
    std::string runner_options = c.runner_options;
    if (auto at = runner_options.find("@SOURCE@"); at != std::string::npos) runner_options.replace(at, 8, node_tools::source_dir);
    std::string pgn = (std::filesystem::temp_directory_path() /
                       ("veltrane-match-" + std::string(c.name) + "-" + std::to_string(getpid()) + ".pgn"))
                          .string();
    std::string command = "node '" + node_tools::match_dir + "/match.js' --engine 'cmd=" + std::string(VELTRANE_BINARY) +
                          "' name=veltrane " + c.engine_settings + " --engine 'cmd=" + stockfish +
                          "' name=stockfish option.Hash=16 option.UCI_LimitStrength=true option.UCI_Elo=1350" + " --games " +
                          std::to_string(c.games) + " --tc 2000+50 --draw-after 150 --pgn '" + pgn + "' " + runner_options;
    CommandResult r = run_command(command);
    // Exit status 1 means a forfeit, illegal move, crash, hang or early ponder
    // answer of veltrane; the summary names it.
    EXPECT_EQ(r.status, 0) << command << "\n" << r.output << "games: " << pgn;
    EXPECT_NE(r.output.find("games " + std::to_string(c.games) + " in"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("A veltrane: forfeits 0, illegal 0, crashes 0, hangs 0, ponder violations 0;"), std::string::npos)
        << r.output;
    if (r.status == 0) std::filesystem::remove(pgn);
}

std::string case_name(const testing::TestParamInfo<MatchCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(ShortGames, MatchAgainstStockfish,
                         testing::Values(MatchCase{"Ponder", "ponder 'option.Move Overhead=20'", ""},
                                         MatchCase{"OwnBook", "option.OwnBook=true", ""},
                                         MatchCase{"PonderBookMovesToGo", "ponder option.OwnBook=true", "--moves 20"},
                                         MatchCase{"Chess960", "ponder option.OwnBook=true",
                                                   "--chess960 --openings '@SOURCE@/tests/data/chess960_openings.txt'", 4}),
                         case_name);

}  // namespace
