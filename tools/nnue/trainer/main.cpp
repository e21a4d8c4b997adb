// SPDX-License-Identifier: GPL-3.0-or-later
// veltrane-train: trains a network from data files of the engine's own games
// and writes it as a network file (see the README, "Network evaluation").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/require.h"
#include "eval/nnue/nnue_file.h"
#include "trainer.h"

namespace {

// The defaults are repeated here as text, so a changed default in TrainerOptions or main needs a
// change here too.
void usage() {
    std::printf(
        "usage: veltrane-train [options] DATA...\n"
        "  --out FILE          network file to write (default veltrane.nnue), after every epoch\n"
        "  --log FILE          per-epoch figures as tab-separated columns:\n"
        "                      epoch, train loss, validation loss, positions/s, seconds\n"
        "  --epochs N          passes over the training positions (default 10)\n"
        "  --batch N           positions per step (default 16384)\n"
        "  --threads N         threads (default 4); the result does not depend on it\n"
        "  --seed N            initial weights, validation share and order (default 1)\n"
        "  --lr X              Adam's learning rate (default 0.001), a tenth after --drop-at\n"
        "  --drop-at X         share of the epochs after which the rate drops (default 0.75)\n"
        "  --score-weight X    target = X * sigmoid(score / scale) + (1 - X) * result (default 0.75)\n"
        "  --scale X           centipawns of the sigmoid (default 400)\n"
        "  --validation X      share of the positions held back (default 0.02)\n"
        "  --max-score N       leave out positions scored beyond N centipawns (default 3000)\n"
        "  --activation A      screlu (squared clipped ReLU, default) or crelu\n");
}

// Parses the whole text as a floating-point number. Integer options pass through here as well and
// are cut by their casts in main, so "--batch 1e4" means 10000 and "--epochs 2.9" means 2.
double number(const char* option, const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // end == text catches an empty or non-numeric value, and the test of *end catches trailing
    // characters as in "10x".
    require(end != text && *end == '\0', "%s needs a number, not '%s'\n", option, text);
    return value;
}

// Quantises the float network and replaces the file at path with it. The float weights are not
// saved, so the file serves for evaluation and not for resuming a run.
void write_network(const TrainerNetwork& net, const std::string& path) {
    std::string error;
    const NnueNetwork quantised = trainer_quantise(net, error);
    // The error is set only when none of the output scales tried by trainer_quantise fits. The
    // check comes before any file is touched, so an earlier network stays in place.
    require(error.empty(), "the network does not fit the file's ranges: %s\n", error.c_str());
    const std::vector<unsigned char> bytes = nnue_file_write(quantised);
    // The temporary file lies beside the target, so the rename stays within one directory. On
    // POSIX systems it replaces the old file in one step, and a reader finds either the old
    // network or the new one, complete.
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    require(file != nullptr, "%s: cannot write the file\n", temporary.c_str());
    // The outcome is kept rather than checked at once, so that the file is closed after a short
    // write too.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose writes out what is still buffered, so its failure counts as a write error. It has to
    // come before the rename, or an incomplete file could take the target's place.
    require(std::fclose(file) == 0 && written, "%s: write error\n", temporary.c_str());
    require(std::rename(temporary.c_str(), path.c_str()) == 0, "%s: cannot rename to %s\n", temporary.c_str(), path.c_str());
}

}  // namespace

// Reads the options, checks them, loads all positions into memory and trains. The network and the
// figures are written from the callback after each epoch.
int main(int argc, char** argv) {
    TrainerOptions options;
    std::string out = "veltrane.nnue", log;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            usage();
            return 0;
        }
        // Whatever does not begin with two dashes is a data file, so files and options may be
        // mixed in any order.
        if (std::strncmp(arg, "--", 2) != 0) {
            files.emplace_back(arg);
            continue;
        }
        // Every option from here on takes one value, and this check keeps the read of the next
        // argument inside argv.
        require(i + 1 < argc, "%s needs a value\n", arg);
        // The next argument is taken as the value whatever it looks like: "--out --log" names an
        // output file "--log".
        const char* value = argv[++i];
        // The activation branches below test the name and the value together, so "--activation"
        // with another value falls through to the last branch and is reported there with that
        // value.
        if (std::strcmp(arg, "--out") == 0) out = value;
        else if (std::strcmp(arg, "--log") == 0)
            log = value;
        else if (std::strcmp(arg, "--epochs") == 0)
            options.epochs = static_cast<int>(number(arg, value));
        else if (std::strcmp(arg, "--batch") == 0)
            options.batch = static_cast<int>(number(arg, value));
        else if (std::strcmp(arg, "--threads") == 0)
            options.threads = static_cast<int>(number(arg, value));
        else if (std::strcmp(arg, "--seed") == 0)
            options.seed = std::strtoull(value, nullptr, 10);
        else if (std::strcmp(arg, "--lr") == 0)
            options.learning_rate = number(arg, value);
        else if (std::strcmp(arg, "--drop-at") == 0)
            options.drop_at = number(arg, value);
        else if (std::strcmp(arg, "--score-weight") == 0)
            options.score_weight = number(arg, value);
        else if (std::strcmp(arg, "--scale") == 0)
            options.sigmoid_scale = number(arg, value);
        else if (std::strcmp(arg, "--validation") == 0)
            options.validation_share = number(arg, value);
        else if (std::strcmp(arg, "--max-score") == 0)
            options.max_score = static_cast<int>(number(arg, value));
        else if (std::strcmp(arg, "--activation") == 0 && std::strcmp(value, "screlu") == 0)
            options.activation = NNUE_SQUARED_CLIPPED_RELU;
        else if (std::strcmp(arg, "--activation") == 0 && std::strcmp(value, "crelu") == 0)
            options.activation = NNUE_CLIPPED_RELU;
        else
            require(false, "unknown option %s %s (--help lists them)\n", arg, value);
    }
    require(!files.empty(), "no data files given (--help shows the usage)\n");
    // A batch of 0 would keep the loop over the training positions from advancing.
    require(options.epochs >= 1 && options.batch >= 1 && options.threads >= 1, "epochs, batch and threads must be at least 1\n");
    // A share of 1 would hold back every position and leave none to train on.
    require(options.validation_share >= 0 && options.validation_share < 1, "--validation must be in [0, 1)\n");
    // The scale is a divisor, both of the score in the target and in the output's factor.
    require(options.sigmoid_scale > 0, "--scale must be positive\n");

    const std::vector<NnueRecord> records = trainer_load(files, options.max_score);
    std::printf("%zu positions from %zu file%s; %d epochs, batch %d, %d threads, seed %llu\n", records.size(), files.size(),
                files.size() == 1 ? "" : "s", options.epochs, options.batch, options.threads,
                static_cast<unsigned long long>(options.seed));
    // Shows the line before the long training starts, even when the output goes to a pipe or a
    // file.
    std::fflush(stdout);
    std::FILE* log_file = nullptr;
    // The log is opened before training, so an unwritable path stops the run before the first
    // epoch. Mode "w" discards the contents of an earlier log.
    if (!log.empty()) {
        log_file = std::fopen(log.c_str(), "w");
        require(log_file != nullptr, "%s: cannot write the file\n", log.c_str());
        std::fprintf(log_file, "# epoch\ttrain_loss\tvalidation_loss\tpositions_per_second\tseconds\n");
    }
    // The network is written before its figures are printed, so a printed epoch is one whose file
    // is in place. Each epoch overwrites the last, whatever its validation loss, and an
    // interrupted run leaves the network of its last finished epoch.
    trainer_train(options, records, [&](const TrainerEpoch& e, const TrainerNetwork& net) {
        write_network(net, out);
        std::printf("epoch %d/%d  train loss %.6f  validation loss %.6f  %.0f positions/s  %.1f s\n", e.epoch, options.epochs,
                    e.train_loss, e.validation_loss, e.positions_per_second, e.seconds);
        std::fflush(stdout);
        if (log_file != nullptr) {
            std::fprintf(log_file, "%d\t%.6f\t%.6f\t%.0f\t%.2f\n", e.epoch, e.train_loss, e.validation_loss,
                         e.positions_per_second, e.seconds);
            // Lets the log be followed while training runs and keeps its lines if the run is
            // interrupted.
            std::fflush(log_file);
        }
    });
    if (log_file != nullptr) std::fclose(log_file);
    std::printf("network written to %s\n", out.c_str());
    return 0;
}
