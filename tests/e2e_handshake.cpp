// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, the command loop, the tokenizer and the handshake commands,
// driven through the built binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "support/engine_process.h"
#include "support/engine_texts.h"

using engine_test::after_banner;
using engine_test::BANNER;
using engine_test::EngineProcess;
using engine_test::run_engine;
using engine_test::UCI_REPLY;

namespace {

// Covers the start-up flags, the choice of a command from the words of a line, long lines and the
// ways the loop ends. run_engine hands over the whole input at once and gives back output and
// status; a further "isready" in that input shows, by its answer or the lack of one, whether the
// engine was still reading. EngineProcess keeps the input open instead, for replies that must
// arrive while the engine waits. Interpreter runs its rules as a table of LineCase rows.
TEST(Startup, VersionFlagPrintsTheBannerAndEndsWithoutReadingInput) {
    auto run = run_engine("isready\n", {"-v"});
    EXPECT_EQ(run.output, BANNER);
    EXPECT_EQ(run.status, 0);
}

TEST(Startup, HelpPrintsTheUsageAfterTheBannerAndEndsWithoutReadingInput) {
    for (const char* flag : {"--help", "-h"}) {
        auto run = run_engine("isready\n", {flag});
        const std::string text = after_banner(run.output);
        // Position 0 means that nothing may come between the banner and the usage text.
        EXPECT_EQ(text.rfind("usage: veltrane ", 0), 0u) << flag << ": " << run.output;
        for (const char* part : {"--epd MS ROUNDS FILE...", "-v ", "veltrane bench ", "UCI engine", "\n"})
            EXPECT_NE(text.find(part), std::string::npos) << flag << ": " << part;
        EXPECT_EQ(text.find("readyok"), std::string::npos) << flag;
        EXPECT_EQ(run.status, 0) << flag;
    }
}

TEST(Startup, EmptyInputEndsNormallyAfterTheBanner) {
    auto run = run_engine("");
    EXPECT_EQ(run.output, BANNER);
    EXPECT_EQ(run.status, 0);
}

TEST(Startup, AnUnknownFirstArgumentStartsTheInteractiveMode) {
    // Neither argument is refused or echoed; the engine goes on to read commands as if started
    // without them.
    auto run = run_engine("isready\n", {"--verbose", "x"});
    EXPECT_EQ(run.output, BANNER + "readyok\n");
    EXPECT_EQ(run.status, 0);
}

// The input stays open on purpose: a normal exit writes out buffered text anyway, so a missing
// flush shows only while the engine is still running.
TEST(Startup, BannerAndRepliesAreFlushedWhileTheEngineWaitsForInput) {
    EngineProcess engine;
    std::string all;
    // The 5 has to match the number of lines in BANNER. read_line gives a line without its
    // newline, so the loop puts it back before comparing.
    for (int i = 0; i < 5; ++i) {
        std::string line;
        ASSERT_TRUE(engine.read_line(line, 10000)) << "banner line " << i;
        all += line + "\n";
    }
    EXPECT_EQ(all, BANNER);
    engine.send_line("isready");
    std::string line;
    ASSERT_TRUE(engine.read_line(line, 10000));
    EXPECT_EQ(line, "readyok");
    engine.send_line("uci");
    auto lines = engine.read_until("uciok", 10000);
    // The lines read include "uciok" itself, so their number equals the newlines in the whole
    // reply.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(std::count(UCI_REPLY.begin(), UCI_REPLY.end(), '\n')));
    engine.send_line("quit");
    EXPECT_EQ(engine.wait_exit(10000), 0);
}

TEST(Handshake, UciPrintsIdentificationOptionsAndUciok) {
    auto run = run_engine("uci\n");
    EXPECT_EQ(after_banner(run.output), UCI_REPLY);
    EXPECT_EQ(run.status, 0);
}

TEST(Handshake, QuitEndsTheLoopAndLaterLinesAreNotRead) {
    auto run = run_engine("isready\nquit\nisready\n");
    EXPECT_EQ(after_banner(run.output), "readyok\n");
    EXPECT_EQ(run.status, 0);
}

// The first token that is a command word selects the command; the tokens
// after it are its arguments.
struct LineCase {
    // Becomes part of the test's name, so it must be unique and free of spaces and punctuation.
    const char* name;
    std::string input;
    std::string output;
};
// Failures name the case, not its bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class Interpreter : public ::testing::TestWithParam<LineCase> {};

TEST_P(Interpreter, AnswersExactly) {
    auto run = run_engine(GetParam().input);
    EXPECT_EQ(after_banner(run.output), GetParam().output);
    EXPECT_EQ(run.status, 0);
}

// "TabSeparates" shows two rules at once: behind "isready" the word "quit" is a mere argument, but
// as the first command word of the third line it ends the loop. The fourth line is then not read,
// and two answers remain.
INSTANTIATE_TEST_SUITE_P(
    Lines, Interpreter,
    ::testing::Values(LineCase{"WordsBeforeTheCommandAreSkipped", "hello there uci\n", UCI_REPLY},
                      LineCase{"QuitAfterOtherWords", "say goodbye quit\nisready\n", ""},
                      LineCase{"QuitAsAnArgumentIsIgnored", "isready quit\nisready\n", "readyok\nreadyok\n"},
                      LineCase{"UnknownWordsAreIgnored", "hello\nUCI\nIsReady\nisready\n", "readyok\n"},
                      LineCase{"BlankAndSpaceOnlyLines", "\n\n     \n  isready   \n", "readyok\n"},
                      LineCase{"CarriageReturnIsTrimmed", "isready\r\nuci\r\n", "readyok\n" + UCI_REPLY},
                      LineCase{"TabSeparates", "foo\tisready\nisready\tquit\nquit\tisready\nisready\n", "readyok\nreadyok\n"},
                      LineCase{"LeadingTabIsNoPartOfTheWord", "\tisready\n\x0bisready\x0c\n", "readyok\nreadyok\n"},
                      LineCase{"CarriageReturnBeforeTheLineEndFormsNoWord", "uci \r\nisready\r\r\n", UCI_REPLY + "readyok\n"},
                      LineCase{"LastLineWithoutNewline", "isready", "readyok\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A line is read whole, however long and however many words it holds.
TEST(LongLines, AreReadWhole) {
    // 8190 letters and a space put the command at character 8192, so a reader that stops short of
    // that would miss it.
    std::string split_after_space = std::string(8190, 'x') + " isready\n";
    std::string split_inside_word = std::string(8188, 'x') + "isready\n";  // one long word
    // The second "isready" is an argument of the first. If the line were read in pieces, its tail
    // would pass for a new line and be answered too.
    std::string command_then_spaces = "isready" + std::string(20000, ' ') + "isready\n";
    auto run = run_engine(split_after_space + split_inside_word + command_then_spaces + "isready\n");
    // One answer each for the first, third and last lines; the long word, 8195 characters, is no
    // command and gets none.
    EXPECT_EQ(after_banner(run.output), "readyok\nreadyok\nreadyok\n");
    EXPECT_EQ(run.status, 0);
}

TEST(LongLines, WordsAfterThe512thCountLikeAnyOther) {
    std::string words;
    for (int i = 0; i < 5000; ++i) words += "w ";
    // Both "isready" and "quit" stand behind 5000 other words. Exactly one answer proves that both
    // were found, since the last "isready" comes after the quit.
    auto run = run_engine(words + "isready\n" + words + "quit\nisready\n");
    EXPECT_EQ(after_banner(run.output), "readyok\n");
    EXPECT_EQ(run.status, 0);
}

// The two long lines hold no command word, so they print nothing, and the loop must still be there
// to answer the last line.
TEST(LongLines, AnOverlongLineOfTokensEndsNormally) {
    std::string line;
    for (int i = 0; i < 4095; ++i) line += "a ";
    auto run = run_engine(line + "\n" + line + "\nisready\n");
    EXPECT_EQ(after_banner(run.output), "readyok\n");
    EXPECT_EQ(run.status, 0);
}

// The loop can end while a search runs; the search is stopped and awaited
// before the tables it reads are released, and it still answers.
TEST(Shutdown, QuitOrEndOfInputDuringASearchStopsItAndEndsNormally) {
    // Two of these inputs simply run out, the other three end with "quit". None of the searches is
    // due to finish soon by itself: a move time of 100000 ms is 100 seconds.
    for (const char* input : {"go infinite\nquit\n", "go infinite\n", "go depth 120\nquit\n", "go movetime 100000\n",
                              "go wtime 600000 btime 600000\nquit\n"}) {
        auto run = run_engine(input, {}, 20000);
        std::string out = after_banner(run.output);
        size_t bestmoves = 0;
        for (size_t at = out.find("bestmove "); at != std::string::npos; at = out.find("bestmove ", at + 1)) ++bestmoves;
        EXPECT_EQ(bestmoves, 1u) << input << out.substr(0, 1000);
        // size() - 2 steps over the final newline, so rfind finds the one before the last line. If
        // there is only one line it returns npos, and npos + 1 wraps to 0, the start of the text.
        EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1, 9), "bestmove ") << input;
        EXPECT_EQ(run.status, 0) << input;
    }
}

}  // namespace
