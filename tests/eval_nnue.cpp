// SPDX-License-Identifier: GPL-3.0-or-later
// The network's arithmetic: hand-computed outputs of tiny networks,
// incremental accumulators against full refreshes along random games (with
// castling in both forms, en passant and promotions), every vector path
// against the plain one, and the embedded network's start position.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/tables.h"
#include "eval/nnue/nnue.h"
#include "eval/nnue/nnue_active.h"
#include "support/chess960.h"

namespace {

std::unique_ptr<NnueNetwork> empty_network(NnueActivation activation) {
    auto net = std::make_unique<NnueNetwork>();
    *net = NnueNetwork{};
    net->activation = activation;
    net->qa = 255;
    net->qb = 64;
    net->scale = 400;
    return net;
}

// Weights that drive the accumulators past both ends of the clip, and
// output weights as large as the loader takes for that many units.
std::unique_ptr<NnueNetwork> random_network(std::uint32_t seed, NnueActivation activation) {
    auto net = empty_network(activation);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> first(-120, 120), output(-60, 60);
    for (auto& row : net->feature_weights)
        for (auto& w : row) w = static_cast<std::int16_t>(first(random));
    for (auto& b : net->feature_bias) b = static_cast<std::int16_t>(first(random));
    for (auto& half : net->output_weights)
        for (auto& w : half) w = static_cast<std::int16_t>(output(random));
    net->output_bias = 12345;
    return net;
}

Board from_fen(const std::string& fen) { return parsing_from_fen(fen.c_str()); }

class NnueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { oracle_build_tables(); }
    void TearDown() override { is_chess960_enabled = false; }
};

// ---- hand-computed outputs ----

// Feature 4 is a side's own king on its home square (e1 for White, e8 for
// Black, seen from its own side): own pieces first, kings first, a1 = 0 and
// Black's board mirrored. Unit 0 of it saturates at qa = 255 from both sides
// in the start position. The side to move's output weight is 64 (1.0 at
// qb = 64) and the other side's -32, so the output is 255 (x 255 once more
// when squared, divided by qa once) times 64 - 32, over qa * qb, times the
// scale 400: 200 cp.
TEST_F(NnueTest, TinyNetworksGiveHandComputedScores) {
    struct Case {
        const char* fen;
        NnueActivation activation;
        std::int16_t weight;
        int expected;
    };
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", NNUE_SQUARED_CLIPPED_RELU, 255, 200},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", NNUE_SQUARED_CLIPPED_RELU, 255, 200},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", NNUE_CLIPPED_RELU, 255, 200},
        // Clipped at qa from above: the same as 255.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", NNUE_SQUARED_CLIPPED_RELU, 1000, 200},
        // Black's king on d8: only White's unit is lit; 400 cp for White to move, -200 for Black.
        {"rnbk1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", NNUE_SQUARED_CLIPPED_RELU, 255, 400},
        {"rnbk1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQ - 0 1", NNUE_SQUARED_CLIPPED_RELU, 255, -200},
        // Half the range: 127 * 127 * 64 / 255 = 4048 (truncated), * 400 / (255 * 64) = 99.2;
        // unsquared 127 * 64 * 400 / (255 * 64) = 199.2.
        {"rnbk1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", NNUE_SQUARED_CLIPPED_RELU, 127, 99},
        {"rnbk1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", NNUE_CLIPPED_RELU, 127, 199},
        // Clipped at 0 from below.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", NNUE_SQUARED_CLIPPED_RELU, -500, 0},
    };
    for (const Case& c : cases) {
        auto net = empty_network(c.activation);
        net->feature_weights[4][0] = c.weight;
        net->output_weights[0][0] = 64;
        net->output_weights[1][0] = -32;
        const Board board = from_fen(c.fen);
        for (int simd = NNUE_PLAIN; simd <= NNUE_SIMD_BEST; ++simd) {
            NnueAccumulator acc;
            nnue_refresh(acc, board, *net, static_cast<NnueSimd>(simd));
            EXPECT_EQ(nnue_evaluate(acc, board.side_to_move, *net, static_cast<NnueSimd>(simd)), c.expected)
                << c.fen << " weight " << c.weight << " on the " << nnue_simd_name(static_cast<NnueSimd>(simd)) << " path";
        }
    }
}

// The output bias counts in qa * qb units: 255 * 64 is one unit of output,
// 400 cp; a negative sum truncates toward zero.
TEST_F(NnueTest, OutputBiasIsScaledByQaAndQb) {
    auto net = empty_network(NNUE_SQUARED_CLIPPED_RELU);
    const Board board = from_fen(START_FEN);
    NnueAccumulator acc;
    nnue_refresh(acc, board, *net);
    net->output_bias = 255 * 64;
    EXPECT_EQ(nnue_evaluate(acc, WHITE, *net), 400);
    net->output_bias = -255 * 64 / 3;  // -5440: -133.33 cp
    EXPECT_EQ(nnue_evaluate(acc, WHITE, *net), -133);
}

// ---- incremental updates ----

enum MoveKind { NORMAL, CAPTURE, EN_PASSANT, CASTLING, PROMOTION, KINDS };

MoveKind kind_of(const Board& board, Move move) {
    const int from = move_from(move), to = move_to(move);
    if (move & MOVE_CASTLING) return CASTLING;
    if (board.squares[from] == KING && (to - from == 2 || from - to == 2)) return CASTLING;
    if (move_promotion(move)) return PROMOTION;
    if (board.squares[to] != EMPTY) return CAPTURE;
    if (board.squares[from] == PAWN && (to - from) % 8 != 0) return EN_PASSANT;
    return NORMAL;
}

// Prefers the rare kinds of move, so that every game meets them.
Move pick_move(const Board& board, std::mt19937& random) {
    MoveEntry list[MAX_MOVES];
    const int count = movegen_legal(board, list);
    if (count == 0) return NO_MOVE;
    for (int i = 0; i < count; ++i) {
        const MoveKind kind = kind_of(board, entry_move(list[i]));
        if ((kind == CASTLING || kind == EN_PASSANT || kind == PROMOTION) && random() % 2 == 0) return entry_move(list[i]);
    }
    return entry_move(list[random() % static_cast<unsigned>(count)]);
}

void expect_same(const NnueAccumulator& a, const NnueAccumulator& b, const std::string& where) {
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < NNUE_HIDDEN; ++i)
            ASSERT_EQ(a.values[p][i], b.values[p][i]) << where << " perspective " << p << " unit " << i;
}

// Along random games each ply's record, made lazily from its parent's and
// again after the moves below it are taken back, equals a full refresh.
TEST_F(NnueTest, IncrementalRecordsEqualFullRefreshes) {
    struct Game {
        std::string fen;
        bool chess960;
    };
    const Game games[] = {
        {START_FEN, false},
        {"r3k2r/pppq1ppp/2n2n2/3pp3/3PP3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1", false},
        {"4k3/1P4P1/8/3pP3/8/8/1p4p1/4K3 w - d6 0 1", false},  // promotions and en passant at once
        {"r1k4r/8/8/8/8/8/8/R1K4R w KQkq - 0 1", false},
        {chess960::start_fen(0), true},
        {chess960::start_fen(959), true},
        // Castling at once: the king stays on c1 (queen side) or lands on the rook's g1.
        {"1rk3r1/pppppppp/8/8/8/8/PPPPPPPP/1RK3R1 w GBgb - 0 1", true},
    };
    auto net = random_network(7, NNUE_SQUARED_CLIPPED_RELU);
    auto stack = std::make_unique<NnueStack>();
    int seen[KINDS] = {};
    std::mt19937 random(2024);
    for (const Game& game : games) {
        is_chess960_enabled = game.chess960;
        for (int round = 0; round < 6; ++round) {
            Board board = from_fen(game.fen);
            nnue_stack_reset(*stack, board, *net);
            Move line[120];
            int plies = 0;
            for (; plies < 120; ++plies) {
                const Move move = pick_move(board, random);
                if (move == NO_MOVE) break;
                ++seen[kind_of(board, move)];
                nnue_stack_push(*stack, board, move);
                makemove_makef(board, move);
                line[plies] = move;
                // Every other ply is left for a later one to bring up to date.
                if (plies % 2 == 1) continue;
                NnueAccumulator fresh;
                nnue_refresh(fresh, board, *net);
                expect_same(nnue_stack_current(*stack, *net), fresh, game.fen + " ply " + std::to_string(plies));
            }
            for (int ply = plies - 1; ply >= 0; --ply) {
                makemove_takebackf(board, line[ply]);
                nnue_stack_pop(*stack);
                NnueAccumulator fresh;
                nnue_refresh(fresh, board, *net);
                expect_same(nnue_stack_current(*stack, *net), fresh, game.fen + " back at ply " + std::to_string(ply));
            }
        }
    }
    for (int kind = 0; kind < KINDS; ++kind) EXPECT_GT(seen[kind], 0) << "no move of kind " << kind << " was played";
}

// ---- the vector paths ----

// On a table of positions each vector path gives the plain path's
// accumulators and scores, for both activations and both sides to move.
TEST_F(NnueTest, VectorPathsMatchThePlainPath) {
    const char* fens[] = {
        START_FEN,
        "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "4k3/8/8/8/8/8/8/4K3 w - - 0 1",
        "6k1/5ppp/8/8/8/8/5PPP/3Q2K1 b - - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    };
    for (const NnueActivation activation : {NNUE_SQUARED_CLIPPED_RELU, NNUE_CLIPPED_RELU}) {
        auto net = random_network(99, activation);
        for (const char* fen : fens) {
            const Board board = from_fen(fen);
            NnueAccumulator plain;
            nnue_refresh(plain, board, *net, NNUE_PLAIN);
            for (int simd = NNUE_PLAIN + 1; simd <= NNUE_SIMD_BEST; ++simd) {
                NnueAccumulator vector;
                nnue_refresh(vector, board, *net, static_cast<NnueSimd>(simd));
                expect_same(vector, plain, std::string(fen) + " on the " + nnue_simd_name(static_cast<NnueSimd>(simd)) + " path");
                for (const color side : {WHITE, BLACK})
                    EXPECT_EQ(nnue_evaluate(vector, side, *net, static_cast<NnueSimd>(simd)),
                              nnue_evaluate(plain, side, *net, NNUE_PLAIN))
                        << fen << " on the " << nnue_simd_name(static_cast<NnueSimd>(simd)) << " path";
            }
        }
    }
}

// ---- the embedded network ----

// The score the committed network gave the start position (White to move)
// when it was trained, read with "nneval".
constexpr int EMBEDDED_START_SCORE = 39;

// The start position's score of the committed network, as recorded when it
// was committed (embedded.md); a build that embeds or reads it wrongly
// scores it differently.
TEST_F(NnueTest, EmbeddedNetworkScoresTheStartPosition) {
    nnue_init();
    EXPECT_EQ(nnue_network_name(), NNUE_EMBEDDED_NAME);
    const Board board = from_fen(START_FEN);
    NnueAccumulator acc;
    nnue_refresh(acc, board, nnue_network());
    EXPECT_EQ(nnue_evaluate(acc, WHITE, nnue_network()), EMBEDDED_START_SCORE);
}

}  // namespace
