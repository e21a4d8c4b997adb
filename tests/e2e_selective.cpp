// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search through the engine's pipes: forced mates and their
// distances (stockfish's, found by Debian's stockfish 15.1 at depth 22 or
// more), the lines it prints (legal from the root, the answer their first
// move, no centipawn score in the mate range), every form of "go" answered
// once with a legal move on one thread and on eight, a change of the option
// during a search, and the chosen strengths, which keep the classic search.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/tables.h"
#include "support/engine_process.h"

namespace {

using engine_test::EngineProcess;

// Starts the engine as a separate process, sends it UCI text and judges the printed lines with the
// project's own board code. Most checks run in one chain: switch the engine to the selective
// search, send a position and a "go", collect lines up to "bestmove", parse the progress lines and
// replay their moves on a board. The replay needs the move tables, so tests that replay moves use
// this fixture, while the option tests at the end only compare text and do without it. Within a
// test the engine process keeps its state from one search to the next, and some tests depend on
// that.
struct Tables : ::testing::Test {
    // GoogleTest runs this once per suite, before its first test, so the tables are built before a
    // board is set up from a FEN.
    static void SetUpTestSuite() { oracle_build_tables(); }
};

// One progress line, as the selective search prints it.
struct InfoLine {
    int depth = 0;
    std::string score_kind;  // "cp" or "mate"
    int score = 0;
    // A bound says only that the true score lies on one side of the number, so the checks take
    // their final score and line from entries without it.
    bool bound = false;
    std::vector<std::string> pv;
};

// The whole line must match, with "seldepth" required. Classic progress lines, "info string" and
// "bestmove" therefore return false and leave the caller's struct as it was.
bool parse_info(const std::string& line, InfoLine& info) {
    static const std::regex form(
        "^info depth (\\d+) seldepth \\d+(?: multipv \\d+)? score (cp|mate) (-?\\d+)( lowerbound| upperbound)? nodes \\d+ nps "
        "\\d+ "
        "hashfull \\d+(?: tbhits \\d+)? time \\d+ pv (.+)$");
    std::smatch m;
    if (!std::regex_match(line, m, form)) return false;
    info.depth = std::stoi(m[1]);
    info.score_kind = m[2];
    info.score = std::stoi(m[3]);
    // The fourth group is optional: it takes part in the match only when " lowerbound" or "
    // upperbound" follows the score.
    info.bound = m[4].matched;
    info.pv.clear();
    const std::string moves = m[5];
    // Splits at single spaces. For "e2e4 e7e5" the first pass takes 0 to 4 and moves on to 5; the
    // second finds no space, takes the rest up to 9, and at 10 the loop ends.
    for (std::size_t at = 0; at < moves.size();) {
        std::size_t space = moves.find(' ', at);
        if (space == std::string::npos) space = moves.size();
        info.pv.push_back(moves.substr(at, space - at));
        at = space + 1;
    }
    return true;
}

// True when every move of the line is legal, one after the other, from the position.
bool replays_legally(const std::string& fen, const std::vector<std::string>& moves, std::string& failure) {
    Board b = parsing_from_fen(fen.c_str());
    for (const std::string& text : moves) {
        // The board must stand just before this move: the text is resolved against it, then
        // checked, and only then played, so the next move meets the right position.
        const Move m = parsing_move_in_position(b, parsing_move_from_uci(text.c_str()));
        if (!parsing_is_valid_move(b, m)) {
            failure = text;
            return false;
        }
        makemove_makef(b, m);
    }
    return true;
}

std::string bestmove_of(const std::vector<std::string>& lines) {
    // A search for the prefix from the end, limited to index 0, is a "starts with" test. In
    // "bestmove e2e4 ponder e7e5" the next space is at 13, so 4 characters from 9 are taken.
    // Without a ponder move the search gives npos, and the huge length simply takes the rest of
    // the line.
    for (const std::string& line : lines)
        if (line.rfind("bestmove ", 0) == 0) return line.substr(9, line.find(' ', 9) - 9);
    return "";
}

std::string ponder_of(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const std::size_t at = line.find(" ponder ");
        // " ponder " is 8 characters long, so the reply starts 8 past the match and runs to the
        // end of the line.
        if (line.rfind("bestmove ", 0) == 0 && at != std::string::npos) return line.substr(at + 8);
    }
    return "";
}

// The lines the engine prints within the time.
std::vector<std::string> lines_within(EngineProcess& engine, int ms) {
    std::vector<std::string> lines;
    // The deadline is fixed once and each read gets only the time left, so a steady stream of
    // lines cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !engine.read_line(line, static_cast<int>(left))) return lines;
        lines.push_back(line);
    }
}

int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    // The comparison binds tighter than the addition, so each line adds 0 or 1.
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
}

EngineProcess& selective(EngineProcess& engine) {
    engine.send_line("uci");
    // The option is sent only after the handshake is answered, which also takes the handshake's
    // output out of the way of later reads.
    engine.read_until("uciok");
    engine.send_line("setoption name Search value selective");
    return engine;
}

std::vector<std::string> search(EngineProcess& engine, const std::string& fen, const std::string& go) {
    engine.send_line("position fen " + fen);
    engine.send_line(go);
    return engine.read_until("bestmove", 120000);
}

// Every line replays from the root, never shows a centipawn score in the
// mate range, and the answer is the last line's first move with its second
// as the expected reply.
void check_lines(const std::string& fen, const std::vector<std::string>& lines) {
    InfoLine last;
    int parsed = 0;
    for (const std::string& line : lines) {
        InfoLine info;
        if (!parse_info(line, info)) continue;
        ++parsed;
        std::string failure;
        EXPECT_TRUE(replays_legally(fen, info.pv, failure)) << fen << ": " << failure << " in " << line;
        if (info.score_kind == "cp") {
            EXPECT_LT(std::abs(info.score), 10000) << line;
        }
        // A line with a bound may be replaced by a later one at the same depth, so its moves are
        // not held against the final answer.
        if (!info.bound) last = info;
    }
    // Without this, a change in the line format would make every line unparsable and the loop
    // would pass with nothing checked.
    ASSERT_GT(parsed, 0) << fen;
    ASSERT_FALSE(last.pv.empty()) << fen;
    EXPECT_EQ(bestmove_of(lines), last.pv[0]) << fen;
    if (last.pv.size() >= 2) {
        EXPECT_EQ(ponder_of(lines), last.pv[1]) << fen;
    }
}

struct MateCase {
    const char* fen;
    int depth;
    int moves;  // stockfish's distance: positive when the side to move mates
};

// The sign follows the side to move, not White: Black mates in the second row (2) and is mated in
// the last (-2).
const MateCase MATES[] = {
    {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 24, 1},
    {"6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1", 24, 2},
    {"2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1", 20, 2},
    {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", 24, 3},
    {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", 24, 3},
    {"1k6/1P5Q/8/7K/8/8/8/8 w - - 0 1", 24, 4},
    {"k7/8/8/8/2K5/8/8/7R w - - 0 1", 40, 5},
    {"3k4/8/3K4/8/8/8/8/5R2 b - - 0 1", 24, -2},
};

TEST_F(Tables, SelectiveFindsForcedMatesAtTheirDistance) {
    EngineProcess engine;
    selective(engine);
    for (const MateCase& c : MATES) {
        engine.send_line("ucinewgame");
        const std::vector<std::string> lines = search(engine, c.fen, "go depth " + std::to_string(c.depth));
        check_lines(c.fen, lines);
        InfoLine last;
        for (const std::string& line : lines) {
            InfoLine info;
            if (parse_info(line, info) && !info.bound) last = info;
        }
        // Kind and number are compared as one text, so a centipawn score cannot pass for a mate
        // with the same number.
        EXPECT_EQ(last.score_kind + " " + std::to_string(last.score), "mate " + std::to_string(c.moves)) << c.fen;
    }
}

// The table holds mates as distances from the positions that store them: two
// plies down the line, with the table of the first search, the mate is one
// move nearer.
TEST_F(Tables, SelectiveMateFromTheTableKeepsItsDistance) {
    EngineProcess engine;
    selective(engine);
    const std::string fen = "k7/8/8/8/2K5/8/8/7R w - - 0 1";
    const std::vector<std::string> first = search(engine, fen, "go depth 40");
    InfoLine deep;
    for (const std::string& line : first) {
        InfoLine info;
        if (parse_info(line, info) && !info.bound) deep = info;
    }
    // These stop the test at once, because the next position is built from the first two moves of
    // this line.
    ASSERT_EQ(deep.score_kind + " " + std::to_string(deep.score), "mate 5");
    ASSERT_GE(deep.pv.size(), 2u);
    // One move by each side leaves White to move again, so mate in 5 becomes mate in 4. No
    // "ucinewgame" is sent in between, as the second search is meant to meet the first one's
    // table.
    engine.send_line("position fen " + fen + " moves " + deep.pv[0] + " " + deep.pv[1]);
    engine.send_line("go depth 8");
    const std::vector<std::string> second = engine.read_until("bestmove", 60000);
    InfoLine last;
    for (const std::string& line : second) {
        InfoLine info;
        if (parse_info(line, info) && !info.bound) last = info;
    }
    EXPECT_EQ(last.score_kind + " " + std::to_string(last.score), "mate 4");
}

TEST_F(Tables, SelectiveLinesReplayFromTheRootInEveryKindOfPosition) {
    const char* positions[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9",
        "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1",  // a sacrifice wins
        "8/8/8/8/8/4k3/8/R3K3 w - - 0 1",                               // KRvK
        "8/8/8/3k4/8/8/3r4/3QK3 w - - 0 1",                             // KQvKR
    };
    for (const char* multipv : {"1", "3"}) {
        EngineProcess engine;
        selective(engine);
        engine.send_line(std::string("setoption name MultiPV value ") + multipv);
        for (const char* fen : positions) {
            const std::vector<std::string> lines = search(engine, fen, "go depth 14");
            // With three lines per depth the last one printed need not be the best, so the match
            // with "bestmove" is checked only for a single line. Legality and score range are
            // checked below for both settings.
            if (std::string(multipv) == "1") check_lines(fen, lines);
            for (const std::string& line : lines) {
                InfoLine info;
                if (!parse_info(line, info)) continue;
                std::string failure;
                EXPECT_TRUE(replays_legally(fen, info.pv, failure)) << fen << ": " << failure << " in " << line;
                if (info.score_kind == "cp") {
                    EXPECT_LT(std::abs(info.score), 10000) << line;
                }
            }
            if (std::string(multipv) == "3") {
                // At least three rather than exactly three, since lines with a bound also carry
                // this prefix. A position added here needs three or more legal moves.
                EXPECT_GE(count_prefix(lines, "info depth 14 seldepth"), 3) << fen;
            }
        }
    }
}

// Each form of "go", and "stop" and "ponderhit", gives exactly one answer,
// a legal move of the position.
class SelectiveGoForms : public Tables, public ::testing::WithParamInterface<const char*> {};

TEST_P(SelectiveGoForms, EachAnswersOnceWithALegalMove) {
    EngineProcess engine;
    selective(engine);
    engine.send_line(std::string("setoption name Threads value ") + GetParam());
    const std::string middlegame = "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9";
    const std::string mate = "r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1";
    struct Step {
        std::string fen;
        std::vector<std::string> commands;  // the last one is answered by "bestmove"
        int pause_ms;                       // before the last command
    };
    // All steps run in one process, so each also shows that the search before it left the engine
    // able to take a new "go".
    const Step steps[] = {
        {middlegame, {"go depth 8"}, 0},
        {middlegame, {"go nodes 30000"}, 0},
        {mate, {"go mate 3"}, 0},
        {middlegame, {"go movetime 150"}, 0},
        {middlegame, {"go wtime 3000 btime 3000 winc 30 binc 30"}, 0},
        {middlegame, {"go wtime 2000 btime 2000 movestogo 3"}, 0},
        {middlegame, {"go searchmoves a2a3 h2h4 depth 7"}, 0},
        {middlegame, {"go infinite", "stop"}, 300},
        {middlegame, {"go ponder wtime 2000 btime 2000 winc 20 binc 20", "ponderhit"}, 300},
        {middlegame, {"go ponder wtime 2000 btime 2000", "stop"}, 200},
        {mate, {"go infinite", "stop"}, 300},  // a mate proven long before "stop" still waits for it
    };
    for (const Step& step : steps) {
        engine.send_line("position fen " + step.fen);
        for (std::size_t i = 0; i < step.commands.size(); ++i) {
            if (i + 1 == step.commands.size() && step.pause_ms > 0) {
                // "go infinite" and "go ponder" must stay unanswered until the last command. Lines
                // read during the pause are used up here and do not reach the count below.
                const std::vector<std::string> early = lines_within(engine, step.pause_ms);
                EXPECT_EQ(count_prefix(early, "bestmove"), 0) << step.commands[0] << " answered before " << step.commands[i];
            }
            engine.send_line(step.commands[i]);
        }
        const std::vector<std::string> lines = engine.read_until("bestmove", 60000);
        // The reply to "isready" marks an end point: a second "bestmove" printed before it lands
        // in this batch and raises the sum below to 2.
        engine.send_line("isready");
        const std::vector<std::string> after = engine.read_until("readyok", 30000);
        const std::string answer = bestmove_of(lines);
        EXPECT_EQ(count_prefix(lines, "bestmove") + count_prefix(after, "bestmove"), 1) << step.commands[0];
        std::string failure;
        // The empty check comes first, so a missing answer fails without being parsed as a move.
        EXPECT_TRUE(!answer.empty() && replays_legally(step.fen, {answer}, failure)) << step.commands[0] << ": " << answer;
        if (step.commands[0].find("searchmoves") != std::string::npos) {
            EXPECT_TRUE(answer == "a2a3" || answer == "h2h4") << answer;
        }
    }
    engine.send_line("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

// The thread counts are text because they are pasted straight into the option command.
INSTANTIATE_TEST_SUITE_P(Threads, SelectiveGoForms, ::testing::Values("1", "8"));

TEST(SelectiveE2E, ChangingTheOptionDuringASearchEndsItFirst) {
    EngineProcess engine;
    selective(engine);
    engine.send_line("position startpos");
    engine.send_line("go infinite");
    // Waiting for depth 6 makes sure the search is running when the option changes. The space
    // after the 6 keeps a depth such as 60 from matching.
    engine.read_until("info depth 6 ", 30000);
    engine.send_line("setoption name Search value classic");
    engine.send_line("isready");
    const std::vector<std::string> lines = engine.read_until("readyok", 30000);
    // The running search must give its one answer before "readyok", although no "stop" was sent.
    EXPECT_EQ(count_prefix(lines, "bestmove"), 1);
    // the next search is the classic one, whose lines have no seldepth field
    engine.send_line("go depth 5");
    const std::vector<std::string> classic = engine.read_until("bestmove", 30000);
    // "score" directly after the depth fits only the classic format, as the selective one puts
    // "seldepth" between them.
    EXPECT_EQ(count_prefix(classic, "info depth 5 score"), 1);
}

TEST(SelectiveE2E, ChosenStrengthsKeepTheClassicSearch) {
    EngineProcess engine;
    selective(engine);
    engine.send_line("setoption name UCI_LimitStrength value true");
    engine.send_line("setoption name UCI_Elo value 1500");
    engine.send_line("position startpos");
    engine.send_line("go depth 4");
    const std::vector<std::string> lines = engine.read_until("bestmove", 30000);
    EXPECT_EQ(count_prefix(lines, "bestmove"), 1);
    // The selective search was chosen first, so a line with "seldepth" would mean that the
    // strength limit did not override it.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("seldepth"), std::string::npos) << line;
    }
}

TEST(SelectiveE2E, AnUnknownSearchNameChangesNothing) {
    EngineProcess engine;
    // Neither "uci" nor a Search value comes before this, so the refused name meets the engine's
    // default, and the search below must still print classic lines.
    engine.send_line("setoption name Search value fast");
    engine.send_line("isready");
    const std::vector<std::string> lines = engine.read_until("readyok");
    EXPECT_EQ(count_prefix(lines, "info string Search is classic or selective"), 1);
    engine.send_line("go depth 3");
    for (const std::string& line : engine.read_until("bestmove")) {
        EXPECT_EQ(line.find("seldepth"), std::string::npos) << line;
    }
}

}  // namespace
