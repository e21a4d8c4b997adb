// SPDX-License-Identifier: GPL-3.0-or-later
// The Syzygy options and the tablebase search through the built binary: the
// options' messages and refusals, the scores and "tbhits" of a tablebase
// root, a KRvK win played out to mate within the fifty-move rule and a
// drawn KBvKP held, each against the tables' own play (the Fathom library's
// root probe, called by this test), and nothing changed without a path.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/tables.h"
#include "support/engine_process.h"
#include "support/engine_texts.h"

#ifdef VELTRANE_SYZYGY
#include "support/syzygy.h"

using engine_test::after_banner;
using engine_test::EngineProcess;
using engine_test::run_engine;

namespace {

const std::string SET_TABLES = "setoption name SyzygyPath value " + syzygy_test::TABLES + "\n";
const std::string FOUND_ALL = "info string found 35 tablebases of up to 4 pieces\n";
const std::string FOUND_NONE = "info string found 0 tablebases of up to 0 pieces\n";

struct OptionCase {
    std::string input;
    std::string output;  // after the banner
    int status;
};

TEST(SyzygyOptions, PathMessagesAndRefusals) {
    SYZYGY_REQUIRE_TABLES();
    const OptionCase cases[] = {
        {SET_TABLES, FOUND_ALL, 0},
        {"setoption name syzygypath value " + syzygy_test::TABLES + "\n", FOUND_ALL, 0},
        {"setoption name SyzygyPath value /nonexistent:" + syzygy_test::TABLES + "\n", FOUND_ALL, 0},
        {"setoption name SyzygyPath value /nonexistent\n", FOUND_NONE, 0},
        {"setoption name SyzygyPath value " VELTRANE_SOURCE_DIR "/tests/data\n", FOUND_NONE, 0},  // no table there
        {"setoption name SyzygyPath value /no such/folder\n", FOUND_NONE, 0},  // words joined, not an unknown option
        {"setoption name SyzygyPath value <empty>\n", FOUND_NONE, 0},
        {"setoption name SyzygyPath value\n", FOUND_NONE, 0},
        // the old tables go first, also when the new folder holds none
        {SET_TABLES + "setoption name SyzygyPath value /nonexistent\n", FOUND_ALL + FOUND_NONE, 0},
        {"setoption name SyzygyProbeDepth value 1\nsetoption name SyzygyProbeDepth value 100\n", "", 0},
        {"setoption name SyzygyProbeLimit value 0\nsetoption name SyzygyProbeLimit value 7\n", "", 0},
        {"setoption name Syzygy50MoveRule value false\n", "", 0},
        {"setoption name SyzygyProbeDepth value 0\n", "probe depth was too small 0 vs min 1\n", 1},
        {"setoption name SyzygyProbeDepth value 101\n", "probe depth was too big 101 vs max 100\n", 1},
        {"setoption name SyzygyProbeLimit value -1\n", "probe limit was too small -1 vs min 0\n", 1},
        {"setoption name SyzygyProbeLimit value 8\n", "probe limit was too big 8 vs max 7\n", 1},
    };
    for (const OptionCase& c : cases) {
        const auto run = run_engine(c.input + "isready\n");
        const std::string ready = c.status == 0 ? "readyok\n" : "";
        EXPECT_EQ(after_banner(run.output), c.output + ready) << c.input;
        EXPECT_EQ(run.status, c.status) << c.input;
    }
}

// The last iteration line of a "go" in UCI mode, and the "bestmove" line.
struct Search {
    std::string last_info;
    std::string bestmove;
};

Search search(EngineProcess& engine, const std::string& position, const std::string& go) {
    engine.send_line(position);
    engine.send_line(go);
    Search s;
    for (const std::string& line : engine.read_until("bestmove")) {
        if (line.rfind("info depth", 0) == 0 && line.find(" pv ") != std::string::npos) s.last_info = line;
        if (line.rfind("bestmove", 0) == 0) s.bestmove = line;
    }
    return s;
}

// The field names of a progress line in order ("score" takes two words).
std::string field_names(const std::string& info) {
    std::istringstream in(info);
    std::string word, names;
    in >> word;  // "info"
    while (in >> word) {
        names += word;
        if (word == "pv") return names;
        names += " ";
        const bool score = word == "score";
        in >> word;
        if (score) in >> word;
    }
    return names;
}

class TablebaseRootOf : public ::testing::TestWithParam<const char*> {};

// Both searches show the tables' value at a tablebase root, and their hits.
TEST_P(TablebaseRootOf, ShowsTheTablesScoreAndItsHits) {
    SYZYGY_REQUIRE_TABLES();
    const bool selective = std::string(GetParam()) == "selective";
    struct Case {
        const char* fen;
        const char* options;
        const char* score;  // what the last line shows
    };
    const Case cases[] = {
        {"8/8/8/4k3/8/8/8/KR6 w - - 0 1", "", "score cp 9800"},   // won, no mate within the depth
        {"8/8/8/4k3/8/8/8/KR6 b - - 0 1", "", "score cp -9800"},  // lost
        {"8/8/8/4k3/8/8/8/KB6 w - - 0 1", "", "score cp 0"},      // drawn
        {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "", "score mate 1"},    // Rh8 mates: the search proves it
        {"8/K2R4/8/8/8/8/5k2/8 w - - 90 1", "", "score cp 1"},    // won, but the counter runs out first
        {"8/K2R4/8/8/8/8/5k2/8 w - - 90 1", "setoption name Syzygy50MoveRule value false\n", "score cp 9800"},
    };
    for (const Case& c : cases) {
        EngineProcess engine;
        engine.send("uci\nsetoption name Search value " + std::string(GetParam()) + "\n" + SET_TABLES + c.options);
        engine.read_until("info string found");
        const Search s = search(engine, std::string("position fen ") + c.fen, "go depth 8");
        EXPECT_NE(s.last_info.find(c.score), std::string::npos) << c.fen << "\n" << s.last_info;
        EXPECT_EQ(field_names(s.last_info), selective ? "depth seldepth score nodes nps hashfull tbhits time pv"
                                                      : "depth score nodes nps hashfull tbhits time pv")
            << s.last_info;
        engine.send_line("info");
        const std::string info = engine.read_until("info nodes").back();
        EXPECT_TRUE(std::regex_match(info, std::regex("info nodes [1-9][0-9]* tbhits [1-9][0-9]*"))) << info;
    }
}

INSTANTIATE_TEST_SUITE_P(Search, TablebaseRootOf, ::testing::Values("classic", "selective"));

// Helpers probe beside the main thread (the library is called under one
// lock): a five-piece ending that captures into the tables, on four threads.
TEST(TablebaseRoot, FourThreadsProbeTogether) {
    SYZYGY_REQUIRE_TABLES();
    EngineProcess engine;
    engine.send("uci\nsetoption name Threads value 4\n" + SET_TABLES);
    engine.read_until("info string found");
    for (const char* fen : {"R7/P4k2/8/8/8/8/r7/6K1 w - - 0 1", "8/8/8/K7/3B4/8/2k1p3/8 w - - 0 1"}) {
        const Search s = search(engine, std::string("position fen ") + fen, "go depth 14");
        EXPECT_NE(s.last_info.find("info depth 14 "), std::string::npos) << s.last_info;
        EXPECT_TRUE(std::regex_search(s.last_info, std::regex(" tbhits [1-9]"))) << s.last_info;
        EXPECT_EQ(s.bestmove.rfind("bestmove ", 0), 0u);
    }
}

// The move the tables play in a position (the library's suggestion: a move
// that keeps the outcome, resisting longest when lost), in UCI notation.
std::string tables_move(const Board& b) {
    char fen[128];
    parsing_to_fen(b, fen);
    unsigned results[TB_MAX_MOVES];
    const unsigned r = syzygy_test::library_root(fen, results);
    std::string text;
    text += static_cast<char>('a' + TB_GET_FROM(r) % 8);
    text += static_cast<char>('1' + TB_GET_FROM(r) / 8);
    text += static_cast<char>('a' + TB_GET_TO(r) % 8);
    text += static_cast<char>('1' + TB_GET_TO(r) / 8);
    if (TB_GET_PROMOTES(r) != TB_PROMOTES_NONE) text += "?qrbn"[TB_GET_PROMOTES(r)];
    return text;
}

// The tables' value of the position for its side to move, the counter applied.
unsigned tables_wdl(const Board& b) {
    char fen[128];
    parsing_to_fen(b, fen);
    return TB_GET_WDL(syzygy_test::library_root(fen, nullptr));
}

bool side_to_move_mated(const Board& b) {
    MoveEntry list[MAX_MOVES];
    if (movegen_legal(b, list) != 0) return false;
    const color us = b.side_to_move;
    return (b.sides[us].pieces[KING] & b.sides[opponent(us)].attacks) != 0;
}

// A game from the FEN: the engine plays the side to move, the tables the
// other; after each move the callback sees the board. Ends when the side to
// move has no move, at the ply limit, or when the callback says so.
template <typename AfterMove>
void play_out(const std::string& fen, const std::string& setup, const std::string& go, int max_plies, AfterMove after_move) {
    ASSERT_EQ(tb_init(syzygy_test::TABLES.c_str()), true);
    EngineProcess engine;
    engine.send("uci\n" + setup + SET_TABLES);
    engine.read_until("info string found");
    Board b = parsing_from_fen(fen.c_str());
    std::string moves;
    for (int ply = 0; ply < max_plies; ++ply) {
        MoveEntry list[MAX_MOVES];
        if (movegen_legal(b, list) == 0) return;
        std::string move;
        if (ply % 2 == 0) {
            const Search s = search(engine, "position fen " + fen + " moves" + moves, go);
            move = s.bestmove.substr(9, s.bestmove.find(' ', 9) - 9);
        } else {
            move = tables_move(b);
        }
        const Move m = parsing_move_in_position(b, parsing_move_from_uci(move.c_str()));
        ASSERT_TRUE(parsing_is_valid_move(b, m)) << move << " after" << moves;
        makemove_makef(b, m);
        moves += " " + move;
        if (!after_move(b, ply, moves)) return;
    }
}

class TablebasePlayOf : public ::testing::TestWithParam<const char*> {
protected:
    std::string setup() const { return "setoption name Search value " + std::string(GetParam()) + "\n"; }
};

TEST_P(TablebasePlayOf, WinsKrkWithinTheFiftyMoveRule) {
    SYZYGY_REQUIRE_TABLES();
    oracle_build_tables();
    // 31 plies to mate with the best play on both sides, and 34 left on the
    // counter: only a move of the shortest distance at (almost) every turn wins.
    bool mated = false;
    play_out("8/8/8/8/3k4/8/2R5/1K6 w - - 66 1", setup(), "go depth 8", 40, [&](const Board& b, int, const std::string& moves) {
        mated = side_to_move_mated(b);
        EXPECT_TRUE(mated || b.halfmove_clock < 100) << "fifty moves without mate:" << moves;
        return !mated && b.halfmove_clock < 100;
    });
    EXPECT_TRUE(mated);
}

TEST_P(TablebasePlayOf, HoldsTheDrawOfKbkp) {
    SYZYGY_REQUIRE_TABLES();
    oracle_build_tables();
    // Most of White's moves lose, several only a few moves later: a one-ply
    // search without probes in its tree holds by the root's ranking alone.
    for (const char* fen : {"3K4/3B4/8/8/8/2p5/6k1/8 w - - 0 1", "8/7B/8/8/4K3/4p3/8/k7 w - - 0 1"}) {
        play_out(fen, setup() + "setoption name SyzygyProbeLimit value 0\n", "go depth 1", 40,
                 [&](const Board& b, int ply, const std::string& moves) {
                     if (ply % 2 == 1) return true;
                     const unsigned theirs = tables_wdl(b);
                     EXPECT_NE(theirs, static_cast<unsigned>(TB_WIN)) << fen << " lost after" << moves;
                     return theirs != TB_WIN && bb_count(b.sides[WHITE].occupied | b.sides[BLACK].occupied) > 2;
                 });
    }
}

INSTANTIATE_TEST_SUITE_P(Search, TablebasePlayOf, ::testing::Values("classic", "selective"));

// The lines without the fields that vary from run to run, and without the
// setting's own message.
std::vector<std::string> without_times(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    const std::regex varying(" (nps|time) [0-9]+");
    for (const std::string& line : lines)
        if (line.rfind("info string found", 0) != 0) out.push_back(std::regex_replace(line, varying, ""));
    return out;
}

// A fixed session: a console search, then UCI searches of a tablebase root
// and of a five-piece ending that captures into the tables, and "info".
std::vector<std::string> session(const std::string& setup) {
    EngineProcess engine;
    engine.send(setup);
    std::vector<std::string> all;
    auto take = [&](const std::vector<std::string>& lines) { all.insert(all.end(), lines.begin(), lines.end()); };
    engine.send("position fen 8/8/8/4k3/8/8/8/KR6 w - - 0 1\ngo depth 7\n");
    take(engine.read_until("bestmove"));
    engine.send("uci\n");
    take(engine.read_until("uciok"));
    for (const char* fen : {"8/8/8/4k3/8/8/8/KR6 w - - 0 1", "R7/P4k2/8/8/8/8/r7/6K1 w - - 0 1"}) {
        engine.send(std::string("position fen ") + fen + "\ngo depth 12\n");
        take(engine.read_until("bestmove"));
    }
    engine.send("info\n");
    take(engine.read_until("info nodes"));
    return without_times(all);
}

TEST(TablebasePath, NothingChangesWithoutTables) {
    SYZYGY_REQUIRE_TABLES();
    const std::vector<std::string> plain = session("");
    EXPECT_EQ(session(SET_TABLES + "setoption name SyzygyPath value <empty>\n"), plain);
    EXPECT_EQ(session("setoption name SyzygyPath value /nonexistent\n"), plain);
    EXPECT_EQ(session("setoption name SyzygyProbeLimit value 3\nsetoption name Syzygy50MoveRule value false\n"), plain);
    EXPECT_NE(session(SET_TABLES), plain);  // the same session with the tables does change
}

}  // namespace

#else

TEST(SyzygyOptions, BuiltWithTheLibrary) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "built without libfathom-dev (tools/install-deps installs it)";
    GTEST_SKIP() << "built without libfathom-dev: the engine has no Syzygy options (tools/install-deps installs it)";
}

#endif
