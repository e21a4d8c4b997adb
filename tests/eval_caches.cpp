// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation's caches change no score: along random games from several
// openings, with one pawn-structure cache and one score cache shared by all of
// them (so that slots are hit, missed and overwritten), every evaluation
// through them equals the one computed without them and the report's score.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/tables.h"
#include "eval/eval.h"

namespace {

TEST(EvalCaches, ScoresThroughTheCachesEqualThoseWithout) {
    oracle_build_tables();
    auto cache = std::make_unique<EvalPawnCache>();
    auto scores = std::make_unique<EvalScoreCache>();
    const char* openings[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1",      // no pawns: the zeroed slots' structure
        "4k3/pppppppp/8/8/8/8/8/4K3 w - - 0 1",  // only Black's pawns
        "4k3/8/8/8/8/8/PPPPPPPP/4K3 b - - 0 1",  // only White's, the same set on the other side
    };
    std::mt19937 random(20240613);
    int evaluations = 0;
    for (int game = 0; game < 60; ++game) {
        Board board = parsing_from_fen(openings[game % std::size(openings)]);
        for (int ply = 0; ply < 120; ++ply) {
            const std::int16_t plain = eval_evaluate(board);
            const std::int16_t reported = eval_breakdown(board).score;
            ASSERT_EQ(plain, board.side_to_move == WHITE ? reported : static_cast<std::int16_t>(-reported));
            ASSERT_EQ(eval_evaluate(board, *cache), plain) << "first look";
            ASSERT_EQ(eval_evaluate(board, *cache), plain) << "second look";  // now a hit
            ASSERT_EQ(eval_evaluate(board, *cache, *scores), plain) << "first score look";
            ASSERT_EQ(eval_evaluate(board, *cache, *scores), plain) << "second score look";
            evaluations += 5;
            MoveEntry list[MAX_MOVES];
            const int n = movegen_legal(board, list);
            if (n == 0) break;
            makemove_makef(board, entry_move(list[random() % n]));
        }
    }
    EXPECT_GT(evaluations, 10000);
}

}  // namespace
