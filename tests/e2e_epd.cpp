// SPDX-License-Identifier: GPL-3.0-or-later
// The EPD runner end to end: "--epd MS ROUNDS FILE..." through the binary.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/engine_process.h"

namespace {

using engine_test::run_engine;

// The tests here start the binary with "--epd", cut the banner and the timing line off its output
// and compare everything left with the full expected report. Their input is this sample file or
// files they write to the temporary directory. The report repeats each file path as it was given,
// so expected texts are built from the same string that goes on the command line.
const std::string MATES = std::string(VELTRANE_SOURCE_DIR) + "/tests/data/epd_mates.epd";

// Binary mode keeps the line ends as they are on disk. A file that cannot be opened reads as an
// empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The process id in the name keeps test processes running side by side from writing the same file;
// within one process a repeated name overwrites the earlier file.
std::string write_temp(const std::string& name, const std::string& contents) {
    std::string path = ::testing::TempDir() + "veltrane_epd_" + std::to_string(getpid()) + "_" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the engine is started on the path.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

// Expects bare "\n" line ends: text that already has "\r\n" would come out with "\r\r\n".
std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// What the runner printed after the banner, which comes first.
std::string after_banner(const std::string& output) {
    // Only for runs that get as far as printing their settings. If the mark is missing the
    // expectation fails and the whole output is returned, so substr never gets npos and the
    // caller's comparison shows the text.
    auto at = output.find("ms = ");
    EXPECT_NE(at, std::string::npos) << output;
    EXPECT_GT(at, 0u) << "the banner comes first";
    return at == std::string::npos ? output : output.substr(at);
}

// Splits off the last line, "time S.SSSs", which only has a fixed form.
std::string without_time_line(const std::string& text) {
    // The pattern is anchored at the end, so the match length is exactly what has to be cut off:
    // "time 0.480s\n" takes 12 characters. Text without such an ending fails the expectation and
    // is returned whole.
    static const std::regex time_line("time [0-9]+\\.[0-9]{3}s\n$");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, time_line)) << text;
    return m.empty() ? text : text.substr(0, text.size() - m.length(0));
}

struct EpdRun {
    std::string text;  // everything after the banner
    int status;
};

// Puts "--epd" in front of the arguments and gives the engine empty standard input. It goes
// through after_banner, so a run refused before "ms = " is printed has to call run_engine
// directly.
EpdRun run_epd(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--epd"};
    all.insert(all.end(), args.begin(), args.end());
    auto result = run_engine("", all);
    return {after_banner(result.output), result.status};
}

TEST(EpdRunner, ScoresEachFileRoundAndTheAverageOverRounds) {
    // The fifth position's best move is a quiet king move while a mate in one
    // exists, so the search never finds it.
    std::string crlf = write_temp("mates_crlf.epd", with_crlf(read_file(MATES)));
    // One digit stands for each position, 1 for solved, so 111101 is 5 of 6 and the two files make
    // 10 / 12 a round. The total stays 10 / 12 after two rounds because it is the average, not the
    // sum 20 / 24. The CRLF copy must score the same as the original.
    EpdRun run = run_epd({"40", "2", MATES, crlf});
    EXPECT_EQ(run.status, 0);
    std::string round =
        "file " + MATES + " : 111101 = 5 / 6\n" + "file " + crlf + " : 111101 = 5 / 6\n" + "round score 10 / 12 \n";
    EXPECT_EQ(without_time_line(run.text),
              "ms = 40\nrounds = 2\n"
              "starting round 1 ...\n" +
                  round + "starting round 2 ...\n" + round + "TOTAL EPD TEST 10 / 12 \n");
}

TEST(EpdRunner, FinishesWithTheTiniestTimes) {
    // The time is printed back as given, even a negative one, and the score must be the same as
    // with 40 ms.
    for (const char* ms : {"0", "1", "-5"}) {
        EpdRun run = run_epd({ms, "1", MATES});
        EXPECT_EQ(run.status, 0) << ms;
        EXPECT_EQ(without_time_line(run.text), std::string("ms = ") + ms + "\nrounds = 1\nstarting round 1 ...\n" + "file " +
                                                   MATES + " : 111101 = 5 / 6\n" + "round score 5 / 6 \nTOTAL EPD TEST 5 / 6 \n")
            << ms;
    }
}

// "--search selective" ahead of the runner's words: the same report, from
// the selective search, each position on its own whatever came before it.
TEST(EpdRunner, RunsTheSelectiveSearchOnRequest) {
    std::vector<std::string> lines;
    std::string text = read_file(MATES);
    // Each piece keeps its "\n", so the lines can be joined in any order; a last line without "\n"
    // would be left out.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end + 1 - at));
    std::string reversed_text;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) reversed_text += *line;
    std::string reversed = write_temp("mates_reversed.epd", reversed_text);

    // The unsolved position is fifth of six, so in the reversed file it comes second: 111101 turns
    // into 101111. Anything carried over from one position to the next could show as a different
    // digit.
    auto result = run_engine("", {"--search", "selective", "--epd", "40", "1", MATES, reversed});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(without_time_line(after_banner(result.output)),
              "ms = 40\nrounds = 1\nstarting round 1 ...\n"
              "file " +
                  MATES + " : 111101 = 5 / 6\nfile " + reversed +
                  " : 101111 = 5 / 6\nround score 10 / 12 \nTOTAL EPD TEST 10 / 12 \n");
}

TEST(EpdRunner, ReadsFilesAsFoundInTheWild) {
    std::string long_comment = "c0 \"" + std::string(300, 'x') + "\";";
    // The byte order mark must stay a literal of its own: joined to the next one, its last hex
    // escape would also swallow the "6" that begins the board. The four lines cover operations
    // before and after "bm", two best moves, an overlong comment, tabs between fields, and a last
    // line with neither ";" nor a line end.
    std::string file = write_temp("wild.epd",
                                  "\xEF\xBB\xBF"  // byte order mark
                                  "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - id \"WAC.x\"; c0 \"a b\"; bm Rd8#; ce +32767;\r\n"
                                  "6rk/6pp/8/6N1/8/8/8/6K1 w - - bm Nf7# Nf6; " +
                                      long_comment +
                                      "\r\n"
                                      "6k1/5ppp/8/8/8/8/5PPP/3R2K1\tw - -\tbm Rd8#;id \"tabs\";\r\n"
                                      "rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 bm Qh4#");
    EpdRun run = run_epd({"20", "1", file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(without_time_line(run.text),
              "ms = 20\nrounds = 1\nstarting round 1 ...\n"
              "file " +
                  file +
                  " : 1111 = 4 / 4\n"
                  "round score 4 / 4 \nTOTAL EPD TEST 4 / 4 \n");
}

// Blank lines (a trailing one above all) are no positions: they are skipped.
TEST(EpdRunner, SkipsBlankLines) {
    const std::string mate = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd8#;\n";
    struct Case {
        const char* name;
        std::string contents;
        // Holds the solved digits and the file's score together. With no positions the digits are
        // empty, hence the leading blank.
        const char* digits;
    } cases[] = {
        {"only_blank", "\n", " = 0 / 0"},
        {"trailing_blank", mate + "\n", "1 = 1 / 1"},
        {"blank_between", mate + "\n  \t\r\n" + mate + "\r\n\r\n", "11 = 2 / 2"},
    };
    // With one file and one round the file, round and total scores are equal, so all three come
    // from the text two characters after "=": "11 = 2 / 2" gives "2 / 2".
    for (const Case& c : cases) {
        std::string file = write_temp(std::string(c.name) + ".epd", c.contents);
        EpdRun run = run_epd({"10", "1", file});
        EXPECT_EQ(run.status, 0) << c.name;
        const std::string score = std::string(c.digits).substr(std::string(c.digits).find('=') + 2);
        EXPECT_EQ(without_time_line(run.text), "ms = 10\nrounds = 1\nstarting round 1 ...\nfile " + file + " : " + c.digits +
                                                   "\nround score " + score + " \nTOTAL EPD TEST " + score + " \n")
            << c.name;
    }
}

// One refused run, which must end with status 1; the name also becomes the name of its temporary
// file.
struct EpdFailure {
    const char* name;
    std::vector<std::string> args;  // "FILE" stands for the file holding the contents, "DIR" for a directory
    const char* contents;
    std::string expected;  // "FILE" and "DIR" stand for their paths
};

// The search goes on behind the inserted text, so a replacement that contains the searched word is
// not replaced again. The searched word must not be empty, or the loop would never end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(EpdRunner, EndsWithAMessageAndStatusOneOnBadInput) {
    // a refusal of a line stands on a line of its own and names the file and the line
    const std::string head = "ms = 10\nrounds = 1\nstarting round 1 ...\nfile FILE : ";
    // For a refusal on the first line: no digit has been printed yet, so the line break follows
    // the "file FILE : " part directly.
    const std::string line1 = head + "\nFILE:1: ";
    const std::string mate = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd8#;\n";
    const EpdFailure failures[] = {
        {"no_file", {"10", "1"}, "", "illegal argument"},
        {"no_rounds", {"10"}, "", "illegal argument"},
        {"zero_rounds", {"10", "0", "FILE"}, "", "ms = 10\nrounds = 0\nillegal argument"},
        {"missing_file",
         {"10", "1", "/nonexistent/x.epd"},
         "",
         "ms = 10\nrounds = 1\nstarting round 1 ...\nfile /nonexistent/x.epd not found\n"},
        {"directory",
         {"10", "1", "DIR"},
         "",
         "ms = 10\nrounds = 1\nstarting round 1 ...\nfile DIR : \nfile DIR could not be read\n"},
        {"bad_third_line", {"10", "1", "FILE"}, "", head + "11\nFILE:4: FEN was not comprised of at least 4 parts\n"},
        {"three_fen_fields",
         {"10", "1", "FILE"},
         "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - bm Rd8#;\n",
         line1 + "FEN was not comprised of at least 4 parts\n"},
        {"bad_fen",
         {"10", "1", "FILE"},
         "6k1/5ppp/8/8/8/8/5PPP w - - bm Rd8#;\n",
         line1 + "FEN board was not comprised of 8 ranks: '6k1'\n"},
        {"no_bm",
         {"10", "1", "FILE"},
         "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - id \"x\";\n",
         line1 + "epd line has no bm move: 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - id \"x\";\n"},
        {"no_bm_many_tokens",
         {"10", "1", "FILE"},
         "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - am Kf1; id \"x y z\";\n",
         line1 + "epd line has no bm move: 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - am Kf1; id \"x y z\";\n"},
        {"bm_last_token",
         {"10", "1", "FILE"},
         "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm\r\n",
         line1 + "epd line has no bm move: 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm\n"},
        {"bm_without_move",
         {"10", "1", "FILE"},
         "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm ; id \"x\";\n",
         line1 + "epd line has no bm move: 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm ; id \"x\";\n"},
        {"rank_out_of_range",
         {"10", "1", "FILE"},
         "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd9;\n",
         line1 + "illegal uci square: d\n"},
        {"no_such_move", {"10", "1", "FILE"}, "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Re8#;\n", line1 + "san parse error\n"},
        {"not_a_square", {"10", "1", "FILE"}, "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rdd;\n", line1 + "san parse error\n"},
        {"too_long",
         {"10", "1", "FILE"},
         "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd1d8#!!;\n",
         line1 + "san parse error: move string was too long\n"},
    };
    for (const EpdFailure& f : failures) {
        std::string contents = f.contents;
        if (std::string(f.name) == "bad_third_line") contents = mate + "\n" + mate + "8/8 w - bm Kf1;\n";
        std::string path = write_temp(std::string(f.name) + ".epd", contents);
        std::vector<std::string> args;
        const std::string directory = ::testing::TempDir();
        for (const auto& a : f.args) args.push_back(a == "FILE" ? path : a == "DIR" ? directory : a);
        std::vector<std::string> all{"--epd"};
        all.insert(all.end(), args.begin(), args.end());
        // Not run_epd, because the first two cases are refused before any "ms = " line.
        auto result = run_engine("", all);
        EXPECT_EQ(result.status, 1) << f.name;
        // the banner, then exactly the expected text
        std::string expected = replace_all(replace_all(f.expected, "FILE", path), "DIR", directory);
        const std::string& out = result.output;
        // Strictly longer, since a banner must come first; this also keeps the unsigned
        // subtractions below from wrapping around.
        ASSERT_GT(out.size(), expected.size()) << f.name << ": " << out;
        EXPECT_EQ(out.substr(out.size() - expected.size()), expected) << f.name;
        // Comparing only the end would miss settings printed ahead of a bare "illegal argument",
        // so the part before it must not contain them.
        EXPECT_EQ(out.substr(0, out.size() - expected.size()).find("ms = "), std::string::npos) << f.name << ": " << out;
    }
}

}  // namespace
