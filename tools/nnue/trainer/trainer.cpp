// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "board/require.h"
#include "eval/nnue/nnue_file.h"

namespace {

// Hidden units per perspective. The output layer sees both perspectives and so has 2 * H inputs.
constexpr int H = NNUE_HIDDEN;
// Batches are cut into this many chunks, each with its own gradient; the
// chunks' gradients are summed in order, whatever thread computed them.
constexpr int CHUNKS = 16;
// The float range that quantises into the file's ranges: 1.98 * 64 < 127 for
// the output weights, and 33 first-layer terms of 1.98 * 255 stay in 16 bits.
constexpr float WEIGHT_LIMIT = 1.98f;
// An activation of 1.0 becomes the integer QA, and a network output of 1.0 stands for SCALE
// centipawns.
constexpr int QA = 255, SCALE = 400;
// The output weights' scale is chosen per network: the finest that keeps the
// integer output exact (nnue_check_ranges).
constexpr int QB_MAX = 1024;

// The SplitMix64 generator. Its step is odd, so the state runs through all 2^64 values before it
// repeats and any seed will do, 0 included. Being plain integer arithmetic, it gives the same
// numbers on every platform, which the repeatable training rests on.
struct SplitMix {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and never 1.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
};

// Fisher-Yates from the back: each place gets one of the items up to and including itself. The
// result depends on the order the items had before as well as on the generator. Lists of length 0
// or 1 draw no number.
void shuffle(std::vector<std::uint32_t>& items, SplitMix& random) {
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[random.next() % i]);
}

// Runs fn(t) for t = 0..threads-1, each on a thread of its own.
template <typename F> void run_parallel(int threads, F fn) {
    // Share 0 runs on the calling thread, so one thread starts no other. All are joined before the
    // return, which lets fn capture the caller's locals by reference.
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(fn, t);
    fn(0);
    for (std::thread& thread : pool) thread.join();
}

// A position as the network sees it: both perspectives' features and the target.
struct Example {
    // The number of pieces, and so of active features per perspective. Entries of features beyond
    // it are not set.
    int count;
    std::uint16_t features[2][32];  // [0] the side to move's, [1] the other side's
    float target;
};

// Turns a record into features and a target from the side to move's view. It runs anew each time a
// position is used, so only the packed records stay in memory.
Example make_example(const NnueRecord& record, const TrainerOptions& options) {
    NnueSample s;
    std::string error;
    nnue_record_unpack(record, s, error);  // checked when loaded
    Example e;
    e.count = s.piece_count;
    const color us = s.side_to_move, them = opponent(us);
    for (int i = 0; i < s.piece_count; ++i) {
        // Each piece gives one feature per perspective, and both index the same first-layer
        // weights.
        e.features[0][i] = static_cast<std::uint16_t>(nnue_feature(us, s.colors[i], s.kinds[i], s.squares[i]));
        e.features[1][i] = static_cast<std::uint16_t>(nnue_feature(them, s.colors[i], s.kinds[i], s.squares[i]));
    }
    // The stored score is White's, so it is negated when Black is to move.
    const double score = us == WHITE ? s.score : -s.score;
    // Comparing the two truth values covers both colours: with Black to move and a win for Black
    // both are false, hence equal, and the value is 1.
    const double won = s.result == NNUE_DRAW ? 0.5 : (s.result == NNUE_WHITE_WINS) == (us == WHITE) ? 1.0 : 0.0;
    // A score of 400 at scale 400 gives 0.731. With a score weight of 0.75 and a won game the
    // target is 0.75 * 0.731 + 0.25 = 0.798.
    const double expected = 1.0 / (1.0 + std::exp(-score / options.sigmoid_scale));
    e.target = static_cast<float>(options.score_weight * expected + (1.0 - options.score_weight) * won);
    return e;
}

// Clips to [0, 1] and squares if asked: 0.5 becomes 0.25 with the squared form and stays 0.5 with
// the plain one.
float activate(float x, NnueActivation a) {
    const float c = x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
    return a == NNUE_SQUARED_CLIPPED_RELU ? c * c : c;
}
// The derivative of activate. A unit clipped at either end has slope 0 and passes no gradient back
// for that position.
float activate_slope(float x, NnueActivation a) {
    if (x <= 0.0f || x >= 1.0f) return 0.0f;
    return a == NNUE_SQUARED_CLIPPED_RELU ? 2.0f * x : 1.0f;
}

// One position forward and, with a gradient vector, backward; returns its loss.
struct Pass {
    // Borrowed from the network, which must outlive the pass and stay unchanged while it runs. The
    // buffers below are scratch space, so each thread needs a Pass of its own.
    const float* p;
    NnueActivation activation;
    float output_factor;  // d(prediction's logit) / d(output): scale / sigmoid scale
    alignas(64) float acc[2][H];
    alignas(64) float act[2][H];

    // The output before the sigmoid, in units of SCALE centipawns.
    float output(const Example& e) {
        // The inputs are 0 or 1 with at most 32 set, so the first layer is the bias plus the
        // weight rows of the active features, with no full matrix product.
        const float* w1 = p + TRAINER_W1;
        for (int side = 0; side < 2; ++side) {
            float* a = acc[side];
            std::memcpy(a, p + TRAINER_B1, sizeof acc[side]);
            for (int i = 0; i < e.count; ++i) {
                const float* row = w1 + std::size_t{e.features[side][i]} * H;
                for (int j = 0; j < H; ++j) a[j] += row[j];
            }
        }
        float out = p[TRAINER_B2];
        for (int side = 0; side < 2; ++side) {
            const float* w2 = p + TRAINER_W2 + side * H;
            for (int j = 0; j < H; ++j) {
                act[side][j] = activate(acc[side][j], activation);
                out += act[side][j] * w2[j];
            }
        }
        return out;
    }

    // The loss is the squared difference between the sigmoid of the output and the target. A null
    // grad gives the loss alone, as validation needs it.
    double run(const Example& e, float* grad) {
        const float out = output(e);
        const float prediction = 1.0f / (1.0f + std::exp(-out * output_factor));
        const float error = prediction - e.target;
        // The chain rule down to the raw output. With prediction 0.6, target 0.5 and factor 1 it
        // is 2 * 0.1 * 0.6 * 0.4 = 0.048.
        if (grad != nullptr) backward(e, grad, 2.0f * error * prediction * (1.0f - prediction) * output_factor);
        return static_cast<double>(error) * error;
    }

    // Needs the acc and act left by output() for the same example, and overwrites acc, so it can
    // run only once per forward pass. It adds to grad and clears nothing; apply_step does that.
    void backward(const Example& e, float* grad, float g) {
        grad[TRAINER_B2] += g;
        for (int side = 0; side < 2; ++side) {
            const float* w2 = p + TRAINER_W2 + side * H;
            float* g2 = grad + TRAINER_W2 + side * H;
            float* gb = grad + TRAINER_B1;
            float* d = acc[side];  // reused for the hidden layer's gradient
            for (int j = 0; j < H; ++j) {
                g2[j] += g * act[side][j];
                // d and acc[side] are the same array: the slope has to be read from the element
                // before the gradient replaces it.
                d[j] = g * w2[j] * activate_slope(acc[side][j], activation);
                gb[j] += d[j];
            }
            // An active input is 1, so its row's gradient is the hidden gradient itself. Rows of
            // absent features are not touched.
            for (int i = 0; i < e.count; ++i) {
                float* row = grad + TRAINER_W1 + std::size_t{e.features[side][i]} * H;
                for (int j = 0; j < H; ++j) row[j] += d[j];
            }
        }
    }
};

// The weights depend on the seed and on the order of the two fills, which draw from one stream.
TrainerNetwork initial_network(const TrainerOptions& options) {
    TrainerNetwork net{std::vector<float>(TRAINER_PARAMS), options.activation};
    SplitMix random{options.seed};
    // Uniform within 1 / sqrt(fan-in), layer by layer.
    auto fill = [&](std::size_t from, std::size_t to, double fan_in) {
        const double bound = 1.0 / std::sqrt(fan_in);
        for (std::size_t i = from; i < to; ++i) net.params[i] = static_cast<float>((2.0 * random.uniform() - 1.0) * bound);
    };
    fill(TRAINER_W1, TRAINER_W2, NNUE_INPUTS);
    fill(TRAINER_W2, TRAINER_PARAMS, 2 * H);
    return net;
}

// Running means of the gradient (m) and of its square (v) for each parameter. They start at zero,
// and step counts the updates made so far.
struct Adam {
    std::vector<float> m, v;
    long step = 0;
    explicit Adam(std::size_t n) : m(n), v(n) {}
};

// Sums the chunks' gradients (in chunk order), takes the Adam step and
// clears the gradients, each thread on its own share of the parameters.
void apply_step(TrainerNetwork& net, Adam& adam, std::vector<std::vector<float>>& grads, double lr, int examples, int threads) {
    ++adam.step;
    constexpr double B1 = 0.9, B2 = 0.999, EPS = 1e-8;
    // Adam's correction for means that start at zero, folded into the step size. On step 1 the
    // factor is sqrt(0.001) / 0.1 = 0.316, while m / sqrt(v) is 3.16 in size, so the first move is
    // about lr. The counter is raised beforehand, since step 0 would divide by zero.
    const float step_size = static_cast<float>(lr * std::sqrt(1.0 - std::pow(B2, adam.step)) / (1.0 - std::pow(B1, adam.step)));
    // The gradients are sums over the batch. Dividing by the actual count gives a short last batch
    // the right mean.
    const float inverse = 1.0f / static_cast<float>(examples);
    run_parallel(threads, [&](int t) {
        // The shares meet without gap or overlap: 10 parameters on 3 threads are cut at 3 and 6.
        // So no two threads write the same element.
        const std::size_t from = TRAINER_PARAMS * t / threads, to = TRAINER_PARAMS * (t + 1) / threads;
        for (std::size_t i = from; i < to; ++i) {
            float g = 0.0f;
            // Adding floats in another order could change the last bits, so the chunk order is
            // fixed. Each entry is cleared here for the next batch.
            for (auto& chunk : grads) {
                g += chunk[i];
                chunk[i] = 0.0f;
            }
            g *= inverse;
            adam.m[i] = static_cast<float>(B1) * adam.m[i] + static_cast<float>(1.0 - B1) * g;
            adam.v[i] = static_cast<float>(B2) * adam.v[i] + static_cast<float>(1.0 - B2) * g * g;
            const float updated = net.params[i] - step_size * adam.m[i] / (std::sqrt(adam.v[i]) + static_cast<float>(EPS));
            // Clamping at every step keeps the weights within the range that can be quantised, so
            // training adapts to the limit.
            net.params[i] = std::clamp(updated, -WEIGHT_LIMIT, WEIGHT_LIMIT);
        }
    });
}

// The loss over a range of examples, each chunk of the range summed on its
// own and the chunks added in order; with gradients when grads is given.
double chunked_loss(const TrainerNetwork& net, const TrainerOptions& options, const std::vector<NnueRecord>& records,
                    const std::uint32_t* order, std::size_t count, std::vector<std::vector<float>>* grads) {
    double losses[CHUNKS] = {};
    // More threads than chunks would have nothing to do.
    const int threads = std::max(1, std::min(options.threads, CHUNKS));
    run_parallel(threads, [&](int t) {
        auto pass = std::make_unique<Pass>();
        pass->p = net.params.data();
        pass->activation = net.activation;
        pass->output_factor = static_cast<float>(SCALE / options.sigmoid_scale);
        // With 3 threads, thread 0 takes chunks 0, 3, ... 15 and thread 1 takes 1, 4, ... 13. Each
        // chunk has one thread, so its loss and gradient need no lock.
        for (int c = t; c < CHUNKS; c += threads) {
            // The cuts depend on count alone and not on the threads, which the equal results rest
            // on. For 100 examples the first chunks are 0 to 5 and 6 to 11; with fewer than 16
            // examples some chunks are empty.
            const std::size_t from = count * c / CHUNKS, to = count * (c + 1) / CHUNKS;
            float* grad = grads ? (*grads)[c].data() : nullptr;
            for (std::size_t i = from; i < to; ++i) losses[c] += pass->run(make_example(records[order[i]], options), grad);
        }
    });
    double total = 0;
    for (double loss : losses) total += loss;
    return total;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Reads the files in the order given, checks every record, and keeps those whose score lies within
// max_score of zero on either side.
std::vector<NnueRecord> trainer_load(const std::vector<std::string>& files, int max_score) {
    std::vector<NnueRecord> records;
    for (const std::string& name : files) {
        std::FILE* file = std::fopen(name.c_str(), "rb");
        require(file != nullptr, "%s: cannot open the file\n", name.c_str());
        unsigned char header[NNUE_DATA_HEADER_BYTES];
        const std::size_t got = std::fread(header, 1, sizeof header, file);
        // The number of bytes read is passed along, so the check knows how much of the header is
        // there.
        const std::string error = nnue_data_check_header(header, got);
        require(error.empty(), "%s: %s\n", name.c_str(), error.c_str());
        NnueRecord record;
        std::size_t index = 0;
        std::size_t read;
        while ((read = std::fread(record.bytes, 1, NNUE_RECORD_BYTES, file)) == NNUE_RECORD_BYTES) {
            NnueSample sample;
            std::string why;
            require(nnue_record_unpack(record, sample, why), "%s: record %zu: %s\n", name.c_str(), index, why.c_str());
            if (std::abs(sample.score) <= max_score) records.push_back(record);
            // Counts the records left out as well, so a message names the record's place in the
            // file.
            ++index;
        }
        // A remainder of 0 bytes is the regular end; anything else is a record cut short.
        require(read == 0, "%s: the file ends inside record %zu\n", name.c_str(), index);
        std::fclose(file);
    }
    return records;
}

TrainerNetwork trainer_train(const TrainerOptions& options, const std::vector<NnueRecord>& records,
                             const std::function<void(const TrainerEpoch&, const TrainerNetwork&)>& on_epoch) {
    TrainerNetwork net = initial_network(options);
    // A stream apart from the one for the initial weights, though derived from the same seed.
    SplitMix random{options.seed ^ 0x5DEECE66Dull};
    std::vector<std::uint32_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    shuffle(order, random);
    // Rounded down: 3000 positions at 0.02 hold back 60, but 30 positions hold back none, and then
    // there is no validation.
    const auto held_back = static_cast<std::size_t>(static_cast<double>(order.size()) * options.validation_share);
    // Split once, before the first epoch, so the held-back positions are never trained on and the
    // validation losses of all epochs compare.
    const std::vector<std::uint32_t> validation(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(held_back));
    std::vector<std::uint32_t> training(order.begin() + static_cast<std::ptrdiff_t>(held_back), order.end());
    require(!training.empty(), "no positions to train on\n");

    Adam adam(TRAINER_PARAMS);
    // One full gradient per chunk, so the memory needed does not depend on the thread count.
    std::vector<std::vector<float>> grads(CHUNKS, std::vector<float>(TRAINER_PARAMS));
    const int threads = std::max(1, std::min(options.threads, CHUNKS));
    for (int epoch = 1; epoch <= options.epochs; ++epoch) {
        const auto start = std::chrono::steady_clock::now();
        // With 10 epochs and a drop at 0.75 the limit is 7.5, so epochs 8 to 10 run at a tenth of
        // the rate.
        const double lr = options.learning_rate * (epoch > options.drop_at * options.epochs ? 0.1 : 1.0);
        shuffle(training, random);
        double loss = 0;
        for (std::size_t at = 0; at < training.size(); at += static_cast<std::size_t>(options.batch)) {
            // The last batch may be short: 40000 positions in batches of 16384 end with one of
            // 7232.
            const std::size_t count = std::min(static_cast<std::size_t>(options.batch), training.size() - at);
            // Measured before the step that follows, so the epoch's training loss is an average
            // over changing weights, unlike the validation loss.
            loss += chunked_loss(net, options, records, training.data() + at, count, &grads);
            apply_step(net, adam, grads, lr, static_cast<int>(count), threads);
        }
        const double seconds = seconds_since(start);
        // The time leaves out validation, and the validation loss stays 0 when nothing is held
        // back.
        TrainerEpoch figures{epoch, loss / static_cast<double>(training.size()), 0.0,
                             static_cast<double>(training.size()) / std::max(seconds, 1e-9), seconds};
        if (!validation.empty())
            figures.validation_loss = chunked_loss(net, options, records, validation.data(), validation.size(), nullptr) /
                                      static_cast<double>(validation.size());
        // Runs on the calling thread with no worker active. The network passed is the one being
        // trained, so a callback that wants to keep it has to copy it.
        on_epoch(figures, net);
    }
    return net;
}

double trainer_score(const TrainerNetwork& net, const NnueRecord& record) {
    auto pass = std::make_unique<Pass>();
    pass->p = net.params.data();
    pass->activation = net.activation;
    pass->output_factor = 1.0f;
    // Default options will do: they affect only the example's target, which output() does not
    // read.
    const TrainerOptions options;
    return pass->output(make_example(record, options)) * SCALE;
}

namespace {

// Rounds to the nearest integer and limits it symmetrically: 1.98 at factor 255 becomes 505.
std::int16_t quantised(float value, int factor) {
    return static_cast<std::int16_t>(std::clamp(std::lround(value * factor), -32767l, 32767l));
}

void quantise_output(const TrainerNetwork& net, NnueNetwork& out, int qb) {
    for (int side = 0; side < 2; ++side)
        for (int j = 0; j < H; ++j) out.output_weights[side][j] = quantised(net.params[TRAINER_W2 + side * H + j], qb);
    // The bias is added to products of an activation scaled by QA and a weight scaled by qb, so it
    // carries both factors.
    out.output_bias = static_cast<std::int32_t>(std::lround(static_cast<double>(net.params[TRAINER_B2]) * QA * qb));
    out.qb = qb;
}

}  // namespace

// The first layer is quantised once, as its scale is fixed; only the output layer is redone for
// each qb.
NnueNetwork trainer_quantise(const TrainerNetwork& net, std::string& error) {
    NnueNetwork out{};
    for (int f = 0; f < NNUE_INPUTS; ++f)
        for (int j = 0; j < H; ++j)
            out.feature_weights[f][j] = quantised(net.params[TRAINER_W1 + std::size_t{static_cast<unsigned>(f)} * H + j], QA);
    for (int j = 0; j < H; ++j) out.feature_bias[j] = quantised(net.params[TRAINER_B1 + j], QA);
    out.activation = net.activation;
    out.qa = QA;
    out.scale = SCALE;
    // Going downwards, the first scale that passes is the finest. If none does, error keeps the
    // reason from qb = 1, so the caller must look at it before using the network.
    for (int qb = QB_MAX; qb >= 1; --qb) {
        quantise_output(net, out, qb);
        error = nnue_check_ranges(out);
        if (error.empty()) break;
    }
    return out;
}
