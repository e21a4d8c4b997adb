// SPDX-License-Identifier: GPL-3.0-or-later
// The trainer on a tiny data set: positions of random games labelled with
// their material balance. Its loss falls, a seed gives the same network
// whatever the thread count, and the quantised network fits the file.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/tables.h"
#include "eval/nnue/nnue_file.h"
#include "trainer.h"

namespace {

// Pawn 1, knight and bishop 3, rook 5, queen 9: a label the network can
// learn from the piece-square inputs alone.
int material_balance(const Board& board) {
    // Indexed by piece kind, in centipawns. Index 0 counts for nothing, and the loop below starts
    // at QUEEN. The sum is White's pieces minus Black's, so a rook of White against a knight of
    // Black gives 500 - 300 = 200.
    const int values[6] = {0, 900, 500, 300, 300, 100};
    int balance = 0;
    for (int kind = QUEEN; kind <= PAWN; ++kind)
        balance += values[kind] * (bb_count(board.sides[WHITE].pieces[kind]) - bb_count(board.sides[BLACK].pieces[kind]));
    return balance;
}

// Plays random games from the start position and records the position after each move. The size is
// tested only between games, so the last game may carry the set past 3000, to 3079 at most. The
// generator's seed is fixed, so each call returns the same records.
std::vector<NnueRecord> tiny_data_set() {
    oracle_build_tables();
    std::vector<NnueRecord> records;
    std::mt19937 random(3);
    while (records.size() < 3000) {
        Board board = parsing_from_fen(START_FEN);
        for (int ply = 0; ply < 80; ++ply) {
            MoveEntry list[MAX_MOVES];
            const int count = movegen_legal(board, list);
            // Mate or stalemate ends the game. Without this the modulo below would divide by zero.
            if (count == 0) break;
            makemove_makef(board, entry_move(list[random() % static_cast<unsigned>(count)]));
            const int balance = material_balance(board);
            // The result follows the sign of the balance, so both parts of the training target
            // pull the same way: a balance of -300 is stored as a win for Black.
            const NnueResult result = balance > 0 ? NNUE_WHITE_WINS : balance < 0 ? NNUE_BLACK_WINS : NNUE_DRAW;
            records.push_back(nnue_record_pack(board, static_cast<std::int16_t>(balance), result, ply));
        }
    }
    return records;
}

// With a tenth held back, about 2700 positions remain for training. Batches of 256 make that 11
// steps an epoch and 44 in all.
TrainerOptions tiny_options(int threads) {
    TrainerOptions options;
    options.epochs = 4;
    options.batch = 256;
    options.threads = threads;
    options.seed = 11;
    options.learning_rate = 0.002;
    options.validation_share = 0.1;
    return options;
}

TEST(Trainer, LossFallsOnATinyDataSet) {
    const std::vector<NnueRecord> records = tiny_data_set();
    std::vector<TrainerEpoch> epochs;
    const TrainerNetwork net =
        trainer_train(tiny_options(2), records, [&](const TrainerEpoch& e, const TrainerNetwork&) { epochs.push_back(e); });
    // The callback runs once per epoch, which also makes front() and back() below valid.
    ASSERT_EQ(epochs.size(), 4u);
    // The first epoch's figure is already an average over improving weights, so the last one has
    // to beat a partly trained network by 30 percent.
    EXPECT_LT(epochs.back().train_loss, 0.7 * epochs.front().train_loss);
    EXPECT_LT(epochs.back().validation_loss, 0.7 * epochs.front().validation_loss);
    std::string error;
    const NnueNetwork quantised = trainer_quantise(net, error);
    EXPECT_EQ(error, "");
    // The quantised network reads back from its file.
    const std::vector<unsigned char> bytes = nnue_file_write(quantised);
    auto read = std::make_unique<NnueNetwork>();
    EXPECT_TRUE(nnue_file_read(bytes.data(), bytes.size(), *read, error)) << error;
}

// The engine's integer evaluation of the quantised network follows the
// trainer's float network: the same inputs, halves and scales on both sides.
TEST(Trainer, QuantisedNetworkScoresLikeTheFloatNetwork) {
    // Samples every sixth ply of ten random games, at most ten positions a game. boards and
    // records are filled in pairs, so index i means the same position in both.
    oracle_build_tables();
    std::vector<Board> boards;
    std::vector<NnueRecord> records;
    std::mt19937 random(8);
    for (int game = 0; game < 10; ++game) {
        Board board = parsing_from_fen(START_FEN);
        for (int ply = 0; ply < 60; ++ply) {
            MoveEntry list[MAX_MOVES];
            const int count = movegen_legal(board, list);
            if (count == 0) break;
            makemove_makef(board, entry_move(list[random() % static_cast<unsigned>(count)]));
            if (ply % 6 == 0) {
                boards.push_back(board);
                // The score and result given here do not matter: trainer_score uses the features
                // of the record and never its target.
                records.push_back(nnue_record_pack(board, 0, NNUE_DRAW, ply));
            }
        }
    }
    const TrainerNetwork net = trainer_train(tiny_options(2), tiny_data_set(), [](const TrainerEpoch&, const TrainerNetwork&) {});
    std::string error;
    auto quantised = std::make_unique<NnueNetwork>(trainer_quantise(net, error));
    double largest = 0;
    for (std::size_t i = 0; i < boards.size(); ++i) {
        NnueAccumulator acc;
        nnue_refresh(acc, boards[i], *quantised);
        const int engine = nnue_evaluate(acc, boards[i].side_to_move, *quantised);
        // Both scores are centipawns from the side to move's view. The tolerance below widens with
        // the score: at 500 it is 8 + 0.02 * 500 = 18.
        const double trainer = trainer_score(net, records[i]);
        // What rounding leaves: a few centipawns.
        EXPECT_NEAR(engine, trainer, 8 + 0.02 * std::abs(trainer)) << "position " << i << ", qb " << quantised->qb;
        largest = std::max(largest, std::abs(trainer));
    }
    // A network that scored everything near zero would pass the comparison above through its fixed
    // tolerance of 8, so at least one score has to be large.
    EXPECT_GT(largest, 300) << "the scores should spread over the material balances";
    EXPECT_GT(quantised->qb, 64) << "the output weights' scale should be finer than the least the weight limit allows";
}

// One epoch is enough here, since a difference between thread counts would already show in the
// summed gradients of the first steps.
TEST(Trainer, SeedGivesTheSameNetworkOnAnyThreadCount) {
    const std::vector<NnueRecord> records = tiny_data_set();
    TrainerOptions options = tiny_options(1);
    options.epochs = 1;
    const auto ignore = [](const TrainerEpoch&, const TrainerNetwork&) {};
    const TrainerNetwork one = trainer_train(options, records, ignore);
    options.threads = 3;
    const TrainerNetwork three = trainer_train(options, records, ignore);
    // Exact equality of floats, not closeness: it holds only while the order of every
    // floating-point sum is independent of the thread count.
    EXPECT_EQ(one.params, three.params);
    // Another seed has to change the weights, which shows that the seed is really used.
    options.seed = 12;
    EXPECT_NE(trainer_train(options, records, ignore).params, one.params);
}

}  // namespace
