// SPDX-License-Identifier: GPL-3.0-or-later
// How the data generator ends its games: the rules (mate, stalemate, the
// fifty-move rule, threefold repetition, material that cannot mate) and the
// adjudication of decided and dead drawn games.
#include <gtest/gtest.h>

#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "board/tables.h"
#include "datagen/datagen.h"

namespace {

class DatagenRules : public ::testing::Test {
protected:
    static void SetUpTestSuite() { oracle_build_tables(); }
};

DatagenOutcome outcome_of(const char* fen) {
    const Board board = parsing_from_fen(fen);
    return datagen_rules_outcome(board, {board.history[board.ply].hash});
}

TEST_F(DatagenRules, PositionsEndByTheRules) {
    struct Case {
        const char* fen;
        DatagenOutcome expected;
    };
    const Case cases[] = {
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", DATAGEN_BLACK_WON},  // fool's mate
        {"6k1/5ppp/8/8/8/8/8/3R2K1 b - - 0 1", DATAGEN_GOES_ON},
        {"3R2k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", DATAGEN_WHITE_WON},  // back-rank mate
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", DATAGEN_DRAWN},          // stalemate
        {"8/8/4k3/8/8/3K4/8/8 w - - 0 1", DATAGEN_DRAWN},           // bare kings
        {"8/8/4k3/8/8/3KB3/8/8 w - - 0 1", DATAGEN_DRAWN},          // a lone bishop
        {"8/8/4k3/8/8/3KN3/8/8 b - - 0 1", DATAGEN_DRAWN},          // a lone knight
        {"8/8/4k3/8/8/2NKN3/8/8 w - - 0 1", DATAGEN_GOES_ON},       // two knights play on
        {"8/8/4k3/8/8/3K4/4P3/8 w - - 99 80", DATAGEN_GOES_ON},
        {"8/8/4k3/8/8/3K4/4P3/8 w - - 100 80", DATAGEN_DRAWN},  // fifty moves without pawn move or capture
    };
    for (const Case& c : cases) EXPECT_EQ(outcome_of(c.fen), c.expected) << c.fen;
}

// Knights out and back twice: the start position a third time is a draw,
// the second time not yet.
TEST_F(DatagenRules, ThirdRepetitionIsADraw) {
    Board board = parsing_from_fen(START_FEN);
    std::vector<std::uint64_t> keys{board.history[board.ply].hash};
    const char* moves[] = {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"};
    int ply = 0;
    for (const char* text : moves) {
        makemove_makef(board, parsing_move_in_position(board, parsing_move_from_uci(text)));
        keys.push_back(board.history[board.ply].hash);
        ++ply;
        EXPECT_EQ(datagen_rules_outcome(board, keys), ply == 8 ? DATAGEN_DRAWN : DATAGEN_GOES_ON) << "after ply " << ply;
    }
}

TEST(DatagenAdjudication, ResignsAndDrawsAfterEnoughPliesInARow) {
    DatagenOptions options;  // resign at 1000 for 8 plies; draw within 10 for 8 plies from ply 80
    struct Step {
        color side;
        int score;  // from the side to move
        int ply;
        DatagenOutcome expected;
    };
    // White winning by 1000 or more seen from both sides, one ply short, then
    // interrupted, then eight in a row.
    std::vector<Step> resign;
    for (int i = 0; i < 7; ++i) resign.push_back({i % 2 ? BLACK : WHITE, i % 2 ? -1200 : 1200, 40 + i, DATAGEN_GOES_ON});
    resign.push_back({BLACK, -900, 47, DATAGEN_GOES_ON});
    for (int i = 0; i < 7; ++i) resign.push_back({i % 2 ? WHITE : BLACK, i % 2 ? 1000 : -1000, 48 + i, DATAGEN_GOES_ON});
    resign.push_back({WHITE, 5000, 55, DATAGEN_WHITE_WON});
    DatagenAdjudicator state;
    for (const Step& s : resign)
        EXPECT_EQ(datagen_adjudicate(state, options, s.side, s.score, s.ply), s.expected) << "ply " << s.ply;

    // Black winning: scores seen from Black's side.
    state = DatagenAdjudicator{};
    DatagenOutcome last = DATAGEN_GOES_ON;
    for (int i = 0; i < 8; ++i) last = datagen_adjudicate(state, options, i % 2 ? WHITE : BLACK, i % 2 ? -1500 : 1500, 60 + i);
    EXPECT_EQ(last, DATAGEN_BLACK_WON);

    // Eight quiet plies in a row draw only from ply 80 on.
    state = DatagenAdjudicator{};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(datagen_adjudicate(state, options, WHITE, 5, 70 + i), DATAGEN_GOES_ON) << 70 + i;
    EXPECT_EQ(datagen_adjudicate(state, options, BLACK, -10, 80), DATAGEN_DRAWN);
    state = DatagenAdjudicator{};
    for (int i = 0; i < 7; ++i) datagen_adjudicate(state, options, WHITE, 0, 90 + i);
    EXPECT_EQ(datagen_adjudicate(state, options, WHITE, 11, 97), DATAGEN_GOES_ON);
}

TEST(DatagenRandom, GamesDrawTheirOwnNumbers) {
    DatagenRandom a = datagen_game_random(1, 5), b = datagen_game_random(1, 5), c = datagen_game_random(1, 6),
                  d = datagen_game_random(2, 5);
    const std::uint64_t first = a.next();
    EXPECT_EQ(first, b.next());
    EXPECT_NE(first, c.next());
    EXPECT_NE(first, d.next());
}

}  // namespace
