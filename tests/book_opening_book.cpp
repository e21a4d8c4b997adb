// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in opening book: what it holds, how it chooses, when it answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "board/random.h"
#include "board/tables.h"
#include "board/types.h"
#include "book/book.h"

namespace {

// Plays move texts from a starting FEN and compares what the opening book stores, and what it
// answers, with fixed expectations. The global table openings exists only while the book is on, so
// the fixture switches it on before each test and off afterwards. Stored entries are found by
// position key, and a consultation picks one of the entry's slots with the shared random
// generator. Tests that depend on exact draws therefore seed that generator first.
const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class OpeningBook : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The keys must exist before the book is used. The check avoids building them again when
        // another suite in the same process has already done so.
        if (hashes == nullptr) oracle_build_tables();
    }
    void SetUp() override { opening_book_set_enabled(true); }
    void TearDown() override { opening_book_set_enabled(false); }
};

// Each word becomes a move from its text alone, without a look at the board, so callers must pass
// legal moves in playing order. An empty string leaves the parsed position untouched.
Board after_moves(const std::string& moves, const char* fen = START_FEN) {
    Board board = parsing_from_fen(fen);
    std::istringstream in(moves);
    for (std::string text; in >> text;) makemove_makef(board, parsing_move_from_uci(text.c_str()));
    return board;
}

// The low three bits of a square are its file and the division by 8 gives its rank: 6 is g1 and 21
// is f3, hence "g1f3". A promotion piece would not show.
std::string text_of(Move move) {
    const char files[] = "abcdefgh";
    std::string text{files[move_from(move) & 7], char('1' + move_from(move) / 8), files[move_to(move) & 7],
                     char('1' + move_to(move) / 8)};
    return text;
}

// Scans the table directly, bypassing the random choice. Slots keep their order and their
// duplicates, since repetition is what weights a move. An unlisted position gives an empty list.
// The book must be on, because openings is null otherwise.
std::vector<std::string> candidates(const Board& board) {
    std::uint64_t key = board.history[board.ply].hash;
    for (int i = 0; i < BOOK_POSITIONS; ++i) {
        if (openings[i].key != key) continue;
        std::vector<std::string> moves;
        for (int slot = 0; slot < openings[i].count; ++slot) moves.push_back(text_of(openings[i].moves[slot]));
        return moves;
    }
    return {};
}

using Lines = std::vector<std::string>;

TEST_F(OpeningBook, HoldsTheTwentySevenPositionsInOrderWithTheirSlots) {
    struct Row {
        const char* played;
        Lines slots;
    };
    // Samples of both books, the first and last rows of each among them.
    const Row rows[] = {
        {"", {"d2d4", "d2d4", "d2d4", "d2d4", "d2d4", "e2e4", "e2e4", "e2e4", "g1f3", "c2c4", "g2g3"}},
        {"e2e4 c7c5 g1f3 d7d6", {"d2d4", "d2d4", "f1b5"}},
        {"e2e4 d7d5", {"e4d5", "e4d5", "e4e5"}},
        {"e2e4", {"c7c5", "c7c5", "e7e5"}},
        {"e2e4 e7e5 g1f3", {"d7d6", "b8c6", "b8c6"}},
        {"c2c4", {"g8f6", "c7c5", "c7c5", "e7e6", "e7e5", "c7c6"}},
        {"g1f3", {"d7d5", "d7d5", "d7d5", "g8f6", "g7g6", "c7c5", "e7e6", "c7c6"}},
        {"b2b4", {"c7c5", "d7d5", "g8f6", "g7g6", "e7e6"}},
    };
    for (const Row& row : rows) EXPECT_EQ(candidates(after_moves(row.played)), row.slots) << row.played;

    EXPECT_EQ(openings[0].key, after_moves("").history[0].hash);
    // The history index equals the number of plies played. Entry 9 has White to move and entry 10
    // has Black to move, where the second group of rows starts.
    EXPECT_EQ(openings[9].key, after_moves("e2e4 d7d5").history[2].hash);
    EXPECT_EQ(openings[10].key, after_moves("e2e4").history[1].hash);
    EXPECT_EQ(openings[26].key, after_moves("b2b4").history[1].hash);
    EXPECT_NE(openings[26].key, 0u);
    // The twenty-seven positions fill entries 0 to 26, so a key here would mean that one too many
    // was added.
    EXPECT_EQ(openings[27].key, 0u);
}

TEST_F(OpeningBook, ChoosesSlotRandModCount) {
    Board start = after_moves("");
    for (unsigned seed : {1u, 7u, 12345u}) {
        random_seed(seed);
        std::vector<Move> expected;
        // With 11 slots a draw of 25 picks slot 3, a d2d4. Seeding again replays the same numbers,
        // so the lists agree only if each consultation uses exactly one draw.
        for (int i = 0; i < 20; ++i) expected.push_back(openings[0].moves[random_next() % openings[0].count]);
        random_seed(seed);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(opening_book_consult(start), expected[i]);
    }
}

TEST_F(OpeningBook, WeighsMovesByHowOftenTheyAreListed) {
    random_seed(99);
    std::map<std::string, int> seen;
    const int draws = 22000;
    Board start = after_moves("");
    for (int i = 0; i < draws; ++i) ++seen[text_of(opening_book_consult(start))];
    // The size is checked before the lookups below, because operator[] on a map inserts missing
    // moves. The start position's 11 slots hold 5 different moves.
    EXPECT_EQ(seen.size(), 5u);
    // The expected counts are 10000, 6000 and 2000 for each single move. The fixed seed makes the
    // result repeatable.
    EXPECT_NEAR(seen["d2d4"], draws * 5 / 11, 400);
    EXPECT_NEAR(seen["e2e4"], draws * 3 / 11, 400);
    for (const char* single : {"g1f3", "c2c4", "g2g3"}) EXPECT_NEAR(seen[single], draws / 11, 300);
}

TEST_F(OpeningBook, AnswersKnownPositionsOnly) {
    EXPECT_EQ(text_of(opening_book_consult(after_moves("e2e4 e7e5 g1f3 b8c6 f1b5"))), "a7a6");
    EXPECT_EQ(opening_book_consult(after_moves("g1f3 d7d5")), NO_MOVE);
    // A different move order and a position set up by FEN reach book positions too.
    std::string reply = text_of(opening_book_consult(after_moves("g1f3 g8f6 d2d4")));
    // Two moves are accepted because the generator is not seeded here.
    EXPECT_TRUE(reply == "g7g6" || reply == "c7c5") << reply;
    Board from_fen = parsing_from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    std::string first = text_of(opening_book_consult(from_fen));
    EXPECT_TRUE(first == "c7c5" || first == "e7e5") << first;
}

TEST_F(OpeningBook, AnswersUpToPlyTen) {
    // These four plies bring both knights home, so each repeat reaches the start position again
    // with a higher ply. The trailing space lets the strings be joined.
    const std::string shuffle = "g1f3 g8f6 f3g1 f6g8 ";
    Board ply8 = after_moves(shuffle + shuffle);
    ASSERT_EQ(ply8.ply, 8);
    EXPECT_NE(opening_book_consult(ply8), NO_MOVE);
    Board ply10 = after_moves(shuffle + shuffle + "e2e4 c7c5");
    EXPECT_EQ(text_of(opening_book_consult(ply10)), "g1f3");
    // The board is the start position, which the book knows, so only the ply can explain the
    // missing answer.
    Board ply12 = after_moves(shuffle + shuffle + shuffle);
    EXPECT_EQ(opening_book_consult(ply12), NO_MOVE);
}

TEST_F(OpeningBook, IsSilentWhileOff) {
    opening_book_set_enabled(false);
    EXPECT_EQ(openings, nullptr);
    EXPECT_EQ(opening_book_consult(after_moves("")), NO_MOVE);
    EXPECT_EQ(opening_book_consult(after_moves("e2e4")), NO_MOVE);
}

TEST_F(OpeningBook, BuildsOnceWhileOnAndAfreshAfterOff) {
    // The fixture has already switched the book on, so the next call must keep this table rather
    // than replace it.
    BookEntry* table = openings;
    opening_book_set_enabled(true);
    EXPECT_EQ(openings, table);
    EXPECT_EQ(openings[27].key, 0u);  // not filled a second time
    opening_book_set_enabled(false);
    opening_book_set_enabled(true);
    // The new address is not compared with the old one, as an allocator may hand out the same
    // memory again. The contents are checked instead.
    ASSERT_NE(openings, nullptr);
    EXPECT_EQ(candidates(after_moves("e2e4")), (Lines{"c7c5", "c7c5", "e7e5"}));
    EXPECT_EQ(openings[27].key, 0u);
}

}  // namespace
