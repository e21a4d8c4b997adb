// The pawn-structure cache changes no score: along random games from several
// openings, with one small cache shared by all of them (so that slots are hit,
// missed and overwritten), every evaluation through the cache equals the one
// computed without it, term by term.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/tables.h"
#include "eval/eval.h"

namespace {

void expect_same_terms(const EvalBreakdown& plain, const EvalBreakdown& cached, const char* where) {
    EXPECT_EQ(plain.score, cached.score) << where;
    EXPECT_EQ(plain.mg, cached.mg) << where;
    EXPECT_EQ(plain.eg, cached.eg) << where;
    for (int c = 0; c < 2; ++c) {
        const EvalSideTerms& p = plain.sides[c];
        const EvalSideTerms& q = cached.sides[c];
        EXPECT_EQ(p.protected_pawns, q.protected_pawns) << where << " colour " << c;
        EXPECT_EQ(p.passed_pawns, q.passed_pawns) << where << " colour " << c;
        EXPECT_EQ(p.doubled_pawns, q.doubled_pawns) << where << " colour " << c;
        EXPECT_EQ(p.isolated_pawns, q.isolated_pawns) << where << " colour " << c;
        EXPECT_EQ(p.backward_pawns, q.backward_pawns) << where << " colour " << c;
    }
}

TEST(EvalPawnCache, ScoresThroughTheCacheEqualThoseWithout) {
    oracle_build_tables();
    auto cache = std::make_unique<EvalPawnCache>();
    const char* openings[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1",  // no pawns: the zeroed slots' structure
        "4k3/pppppppp/8/8/8/8/8/4K3 w - - 0 1",  // only Black's pawns
        "4k3/8/8/8/8/8/PPPPPPPP/4K3 b - - 0 1",  // only White's, the same set on the other side
    };
    std::mt19937 random(20240613);
    int evaluations = 0;
    for (int game = 0; game < 60; ++game) {
        Board board = parsing_from_fen(openings[game % std::size(openings)]);
        for (int ply = 0; ply < 120; ++ply) {
            const EvalBreakdown plain = eval_breakdown(board);
            expect_same_terms(plain, eval_breakdown(board, cache.get()), "first look");
            expect_same_terms(plain, eval_breakdown(board, cache.get()), "second look");  // now a hit
            ASSERT_EQ(eval_evaluate(board), eval_evaluate(board, *cache));
            evaluations += 3;
            MoveEntry list[MAX_MOVES];
            const int n = movegen_legal(board, list);
            if (n == 0) break;
            makemove_makef(board, entry_move(list[random() % n]));
        }
    }
    EXPECT_GT(evaluations, 10000);
}

}  // namespace
