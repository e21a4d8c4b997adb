// SPDX-License-Identifier: GPL-3.0-or-later
// The driver's limits and lines: several best lines per iteration, a root
// move filter, a node limit, a mate goal, and their combinations. Expected
// mates and their lengths were confirmed with stockfish.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/tables.h"
#include "search/search.h"
#include "time/timeman.h"

namespace {

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
// a1a8 and e1e8 mate at once; nothing else does
constexpr const char* TWO_MATES_IN_ONE = "6k1/5ppp/8/8/8/8/8/R3R1K1 w - - 0 1";
// mate in 2 (f6g6 or f6f7 first), none in 1
constexpr const char* ROOK_MATE_IN_TWO = "7k/8/5K2/8/8/8/8/R7 w - - 0 1";
// mate in 3, only by f6a6
constexpr const char* MATE_IN_THREE = "r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1";
// two legal moves: Kg2 and Kh2 out of the rook's check
constexpr const char* TWO_LEGAL_MOVES = "k7/8/8/8/8/8/8/r6K w - - 0 1";

struct Line {
    int depth;
    int multipv;  // 0 without the field
    int score;
    std::vector<std::string> pv;
};

struct SearchRun {
    SearchResult result;
    std::vector<Line> lines;
    std::string bestmove;
};

std::string text(Move m) {
    char t[8];
    parsing_move_to_text(m, t);
    return t;
}

Move move_of(const Board& b, const std::string& uci) {
    MoveEntry list[MAX_MOVES];
    const int n = movegen_legal(b, list);
    for (int i = 0; i < n; ++i)
        if (text(entry_move(list[i])) == uci) return entry_move(list[i]);
    ADD_FAILURE() << uci << " is not legal";
    return NO_MOVE;
}

class LimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        oracle_build_tables();
        transpositions_init();
        transpositions_set_hash_size(4);
        async_is_stop_command_given.store(false);
        is_in_time_manage_mode.store(false);
    }

    static SearchRun search(const char* fen, const SearchLimits& limits) {
        Board b = parsing_from_fen(fen);
        testing::internal::CaptureStdout();
        SearchRun run;
        run.result = search_with_limits(b, limits, true);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::regex iteration("info depth (\\d+)(?: multipv (\\d+))? score cp (-?\\d+) nodes \\d+ nps \\d+ pv (.*)");
        for (std::size_t at = 0; at < out.size();) {
            std::size_t nl = out.find('\n', at);
            const std::string line = out.substr(at, nl - at);
            at = nl + 1;
            std::smatch m;
            if (std::regex_match(line, m, iteration)) {
                Line l{std::stoi(m[1]), m[2].matched ? std::stoi(m[2]) : 0, std::stoi(m[3]), {}};
                std::istringstream words(m[4].str());
                for (std::string w; words >> w;) l.pv.push_back(w);
                run.lines.push_back(l);
            } else if (line.rfind("bestmove", 0) == 0) {
                run.bestmove = line;
            } else if (line.rfind("info depth", 0) == 0 && line.find("currmove") == std::string::npos) {
                ADD_FAILURE() << "unexpected line: " << line;
            }
        }
        return run;
    }

    static SearchLimits with_lines(int multipv, int depth) {
        SearchLimits limits;
        limits.multipv = multipv;
        limits.max_depth = static_cast<std::uint8_t>(depth);
        return limits;
    }

    static void filter(SearchLimits& limits, const char* fen, std::initializer_list<const char*> moves) {
        Board b = parsing_from_fen(fen);
        limits.root_filtered = true;
        for (const char* m : moves) limits.root_moves[limits.root_move_count++] = move_of(b, m);
    }
};

// Every depth has exactly `per_depth` lines, numbered 1.. in order, with
// distinct first moves and scores best first; the answer is line 1's.
void expect_complete_ordered_lines(const SearchRun& run, int depth, int per_depth) {
    ASSERT_EQ(run.lines.size(), static_cast<std::size_t>(depth * per_depth));
    for (int d = 1; d <= depth; ++d) {
        std::set<std::string> firsts;
        for (int i = 0; i < per_depth; ++i) {
            const Line& l = run.lines[(d - 1) * per_depth + i];
            EXPECT_EQ(l.depth, d);
            EXPECT_EQ(l.multipv, i + 1);
            ASSERT_FALSE(l.pv.empty());
            firsts.insert(l.pv[0]);
            if (i > 0) {
                EXPECT_LE(l.score, run.lines[(d - 1) * per_depth + i - 1].score) << "depth " << d;
            }
        }
        EXPECT_EQ(firsts.size(), static_cast<std::size_t>(per_depth)) << "depth " << d;
    }
    const Line& first = run.lines[(depth - 1) * per_depth];
    std::string expected = "bestmove " + first.pv[0];
    if (first.pv.size() > 1) expected += " ponder " + first.pv[1];
    EXPECT_EQ(run.bestmove, expected);
    ASSERT_EQ(run.result.line_count, per_depth);
    for (int i = 0; i < per_depth; ++i) {
        EXPECT_EQ(text(run.result.lines[i].move), run.lines[(depth - 1) * per_depth + i].pv[0]);
        EXPECT_EQ(run.result.lines[i].score, run.lines[(depth - 1) * per_depth + i].score);
    }
}

TEST_F(LimitsTest, SeveralLinesAreCompleteDistinctAndOrderedAtEveryDepth) {
    struct Case {
        const char* fen;
        int multipv, depth, per_depth;
    } cases[] = {
        {START, 4, 6, 4}, {KIWIPETE, 3, 5, 3}, {TWO_LEGAL_MOVES, 4, 5, 2},  // fewer legal moves than lines: one line each
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        transpositions_clear();
        expect_complete_ordered_lines(search(c.fen, with_lines(c.multipv, c.depth)), c.depth, c.per_depth);
    }
}

TEST_F(LimitsTest, LinesRankTheMatesFirstAndTheRestBelow) {
    SearchRun run = search(TWO_MATES_IN_ONE, with_lines(3, 4));
    expect_complete_ordered_lines(run, 4, 3);
    const std::set<std::string> mates{run.lines[9].pv[0], run.lines[10].pv[0]};
    EXPECT_EQ(mates, (std::set<std::string>{"a1a8", "e1e8"}));
    EXPECT_GE(run.lines[10].score, 9999);
    EXPECT_LT(run.lines[11].score, 9999);
}

TEST_F(LimitsTest, OneLineHasNoRankField) {
    SearchRun run = search(START, with_lines(1, 4));
    ASSERT_EQ(run.lines.size(), 4u);
    for (const Line& l : run.lines) EXPECT_EQ(l.multipv, 0);
    EXPECT_EQ(run.result.line_count, 1);
}

TEST_F(LimitsTest, SearchMovesAreObeyedInTheAnswerAndInEveryLine) {
    SearchLimits limits = with_lines(3, 5);
    filter(limits, TWO_MATES_IN_ONE, {"g1f1", "g1h1"});
    SearchRun run = search(TWO_MATES_IN_ONE, limits);
    expect_complete_ordered_lines(run, 5, 2);
    for (const Line& l : run.lines) EXPECT_TRUE(l.pv[0] == "g1f1" || l.pv[0] == "g1h1") << l.pv[0];
    EXPECT_TRUE(run.bestmove.rfind("bestmove g1f1", 0) == 0 || run.bestmove.rfind("bestmove g1h1", 0) == 0);

    // the filtered search left nothing at the root that an unfiltered one would take
    SearchRun whole = search(TWO_MATES_IN_ONE, with_lines(1, 5));
    EXPECT_TRUE(whole.bestmove == "bestmove a1a8" || whole.bestmove == "bestmove e1e8") << whole.bestmove;
}

TEST_F(LimitsTest, SearchMovesWithoutALegalMoveAnswerNone) {
    SearchLimits limits = with_lines(1, 3);
    limits.root_filtered = true;  // an empty filter: none of the given moves was legal
    SearchRun run = search(START, limits);
    ASSERT_EQ(run.lines.size(), 3u);
    for (const Line& l : run.lines) EXPECT_EQ(l.pv, std::vector<std::string>{"none"});
    EXPECT_EQ(run.bestmove, "bestmove none");
}

TEST_F(LimitsTest, NodeLimitIsObeyedAndMoreNodesSearchDeeper) {
    // The search ends at the first poll past the limit; between two polls
    // lie at most the nodes of a few quiescence searches. (The first
    // iteration, about 10,000 nodes here, is never cut short.)
    constexpr std::uint64_t OVERSHOOT = 2000;
    int last_depth = 0;
    for (std::uint64_t limit : {15000ull, 50000ull, 200000ull, 1000000ull}) {
        SCOPED_TRACE(limit);
        transpositions_clear();
        SearchLimits limits;
        limits.nodes = limit;
        SearchRun run = search(KIWIPETE, limits);
        EXPECT_GE(run.result.nodes, limit);
        EXPECT_LE(run.result.nodes, limit + OVERSHOOT);
        EXPECT_GT(run.result.depth, last_depth);
        last_depth = run.result.depth;
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.bestmove.substr(0, 13), "bestmove " + run.lines.back().pv[0]);
        EXPECT_FALSE(async_is_stop_command_given.load());
    }
}

TEST_F(LimitsTest, NodeLimitCountsTheNodesOfEveryThread) {
    // Counting the main thread's nodes alone would let four threads search
    // about four times the limit.
    constexpr std::uint64_t LIMIT = 400000;
    SearchLimits limits;
    limits.nodes = LIMIT;
    Board b = parsing_from_fen(KIWIPETE);
    const SearchResult result = search_with_limits(b, limits, false, nullptr, 4);
    EXPECT_GE(result.nodes, LIMIT);
    EXPECT_LE(result.nodes, LIMIT + LIMIT / 4);  // the helpers run on until they see the answer
    EXPECT_NE(result.move, NO_MOVE);
}

TEST_F(LimitsTest, NodeLimitBelowTheFirstIterationStillAnswers) {
    SearchLimits limits;
    limits.nodes = 1;
    SearchRun run = search(START, limits);
    EXPECT_EQ(run.result.depth, 1);
    EXPECT_NE(run.result.move, NO_MOVE);
}

TEST_F(LimitsTest, MateGoalEndsTheSearchOnceProvenAndNotBefore) {
    struct Case {
        const char* fen;
        int mate;
        std::set<std::string> answers;
    } found[] = {
        {TWO_MATES_IN_ONE, 1, {"a1a8", "e1e8"}},
        {ROOK_MATE_IN_TWO, 2, {"f6g6", "f6f7"}},
        {MATE_IN_THREE, 3, {"f6a6"}},
        {MATE_IN_THREE, 5, {"f6a6"}},  // a shorter mate than asked for is fine
    };
    for (const Case& c : found) {
        SCOPED_TRACE(c.fen);
        transpositions_clear();
        SearchLimits limits;
        limits.mate = c.mate;
        limits.max_depth = 20;
        SearchRun run = search(c.fen, limits);
        EXPECT_TRUE(c.answers.count(text(run.result.move))) << run.bestmove;
        EXPECT_LE(run.result.depth, 12);  // ended early, not at depth 128
        EXPECT_GE(run.result.lines[0].score, 9999);
    }
    // a mate in 2 is no mate in 1: the search goes on to its other limit
    transpositions_clear();
    SearchLimits limits;
    limits.mate = 1;
    limits.max_depth = 7;
    SearchRun run = search(ROOK_MATE_IN_TWO, limits);
    EXPECT_EQ(run.result.depth, 7);
}

TEST_F(LimitsTest, CombinedLimitsEndAtTheFirstReached) {
    SearchLimits deep = with_lines(1, 3);
    deep.nodes = 1000000000;
    EXPECT_EQ(search(START, deep).result.depth, 3);  // depth first

    transpositions_clear();
    SearchLimits few = with_lines(2, 60);
    few.nodes = 30000;
    SearchRun run = search(KIWIPETE, few);  // nodes first
    EXPECT_LT(run.result.depth, 60);
    EXPECT_LE(run.result.nodes, 32000u);
    EXPECT_EQ(run.result.line_count, 2);

    transpositions_clear();
    SearchLimits mate = with_lines(1, 60);
    mate.mate = 3;
    mate.nodes = 1000000000;
    EXPECT_EQ(text(search(MATE_IN_THREE, mate).result.move), "f6a6");  // mate first
}

TEST_F(LimitsTest, MateOfTheLineIsCountedInPlies) {
    Board b = parsing_from_fen(TWO_MATES_IN_ONE);
    EXPECT_EQ(search_line_mate_plies(b, move_of(b, "a1a8"), 1), 1);
    EXPECT_EQ(search_line_mate_plies(b, move_of(b, "g1h1"), 5), 0);
    transpositions_clear();
    SearchLimits limits;
    limits.max_depth = 6;
    search(MATE_IN_THREE, limits);
    Board m = parsing_from_fen(MATE_IN_THREE);
    EXPECT_EQ(search_line_mate_plies(m, move_of(m, "f6a6"), 9), 5);
    EXPECT_EQ(search_line_mate_plies(m, move_of(m, "f6a6"), 4), 0);  // not within four plies
}

}  // namespace
