// SPDX-License-Identifier: GPL-3.0-or-later
// The network trainer: a float copy of the network trained with Adam on the
// engine's own positions, then quantised into a network file. The batches
// are split into a fixed number of chunks whose gradients are summed in
// chunk order, so a seed gives the same network whatever the thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "eval/nnue/nnue.h"
#include "eval/nnue/nnue_data.h"

struct TrainerOptions {
    int epochs = 10;
    int batch = 16384;
    int threads = 4;
    std::uint64_t seed = 1;
    double learning_rate = 0.001;
    double drop_at = 0.75;           // share of the epochs after which the learning rate is a tenth
    double score_weight = 0.75;      // the target: this share of sigmoid(score / scale), the rest the game's result
    double sigmoid_scale = 400;      // centipawns
    double validation_share = 0.02;  // positions held back to measure the loss on
    int max_score = 3000;            // positions scored beyond this (mates, decided games) are left out
    NnueActivation activation = NNUE_SQUARED_CLIPPED_RELU;
};

// One epoch's figures.
struct TrainerEpoch {
    int epoch;  // from 1
    double train_loss;
    double validation_loss;
    double positions_per_second;
    double seconds;
};

// The float network: input-major first layer, its bias, the output weights
// (side to move's half first) and the output bias, in one parameter vector.
struct TrainerNetwork {
    std::vector<float> params;
    NnueActivation activation;
};
constexpr std::size_t TRAINER_W1 = 0;
constexpr std::size_t TRAINER_B1 = TRAINER_W1 + std::size_t{NNUE_INPUTS} * NNUE_HIDDEN;
constexpr std::size_t TRAINER_W2 = TRAINER_B1 + NNUE_HIDDEN;
constexpr std::size_t TRAINER_B2 = TRAINER_W2 + 2 * NNUE_HIDDEN;
constexpr std::size_t TRAINER_PARAMS = TRAINER_B2 + 1;

// The records of the data files, those scored beyond max_score left out.
// A file that is not a data file, or a broken record, ends the program with
// the file's name and the record's number.
std::vector<NnueRecord> trainer_load(const std::vector<std::string>& files, int max_score);

// Trains from the seed's initial network; on_epoch is called after every epoch.
TrainerNetwork trainer_train(const TrainerOptions& options, const std::vector<NnueRecord>& records,
                             const std::function<void(const TrainerEpoch&, const TrainerNetwork&)>& on_epoch);

// The float network's score of a record's position, in centipawns from the
// side to move's view: what the quantised network approximates.
double trainer_score(const TrainerNetwork& net, const NnueRecord& record);

// The network file's network: qa 255, scale 400 and the finest qb (up to
// 1024) whose integer output stays exact. Empty error when the weights fit
// the file's ranges, else the reason.
NnueNetwork trainer_quantise(const TrainerNetwork& net, std::string& error);
