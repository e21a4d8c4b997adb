// SPDX-License-Identifier: GPL-3.0-or-later
// Training data from self-play: games from a few random plies, each move
// searched to a node count, every quiet searched position written with its
// score and the game's result (eval/nnue/nnue_data.h). Deterministic for a
// seed and a thread count: thread t plays games t, t + T, ..., each game's
// random choices drawn from the seed and the game's number, into a file of
// its own; the files are joined in thread order at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/types.h"
#include "eval/nnue/nnue_data.h"

// A search's answer: the move and its score from the side to move's view.
struct DatagenPick {
    Move move;
    int score;
};

// The search the games are played with, one instance per thread, each with
// its own table: created with a table size in MiB, told of every new game,
// and asked for a move at a node count.
struct DatagenSearch {
    void* (*create)(int hash_mb);
    void (*destroy)(void* instance);
    void (*new_game)(void* instance);
    DatagenPick (*search)(void* instance, const Board& board, std::uint64_t nodes);
};

struct DatagenOptions {
    std::string output;
    int threads = 1;
    std::uint64_t games = 0;      // stop after this many games in all (0: no limit)
    std::uint64_t positions = 0;  // or once every thread has written its share of this many
    std::uint64_t seed = 1;
    std::uint64_t nodes = 5000;          // per move
    std::uint64_t opening_nodes = 1000;  // for judging the opening
    int random_plies = 8;                // random legal plies from the start position
    int opening_max_score = 300;         // an opening judged beyond this is drawn again
    int hash_mb = 16;                    // table of each search instance
    // Adjudication as match runners do it: resign after resign_plies plies in
    // a row scored beyond resign_score for the same side; a draw after
    // draw_plies plies in a row within draw_score once draw_from_ply plies are
    // played; a draw at max_plies.
    int resign_score = 1000;
    int resign_plies = 8;
    int draw_score = 10;
    int draw_plies = 8;
    int draw_from_ply = 80;
    int max_plies = 400;
    double progress_seconds = 10;  // between progress lines
    // How the search evaluates: with the network in use (the embedded one,
    // or that of network_file) or with the classic evaluation.
    bool network = true;
    std::string network_file;
};

// A game's outcome by the rules, or none while it goes on: checkmate,
// stalemate, the fifty-move rule, threefold repetition (keys of the game's
// positions so far, the current one last), or material that cannot mate.
enum DatagenOutcome { DATAGEN_GOES_ON, DATAGEN_WHITE_WON, DATAGEN_BLACK_WON, DATAGEN_DRAWN };
DatagenOutcome datagen_rules_outcome(const Board& board, const std::vector<std::uint64_t>& keys);

// The adjudicator's memory over a game: fed every searched score (side to
// move's view), it says when the game is decided.
struct DatagenAdjudicator {
    int white_winning = 0;  // plies in a row scored beyond the resign score for White
    int black_winning = 0;
    int quiet = 0;  // plies in a row within the draw score
};
DatagenOutcome datagen_adjudicate(DatagenAdjudicator& state, const DatagenOptions& options, color side_to_move, int score,
                                  int ply);

// The random generator of one game, from the seed and the game's number.
struct DatagenRandom {
    std::uint64_t state;
    std::uint64_t next();
};
DatagenRandom datagen_game_random(std::uint64_t seed, std::uint64_t game);

// One game: an opening of random plies judged by a short search, then the
// searched moves; the records of its quiet positions, with its result.
std::vector<NnueRecord> datagen_play_game(const DatagenSearch& search, void* instance, const DatagenOptions& options,
                                          std::uint64_t game);

// The whole run with a progress line; ends the program with a message when
// the output cannot be written.
void datagen_run(const DatagenSearch& search, const DatagenOptions& options);

// The options of "veltrane datagen" (the words after "datagen"); a word it
// does not know, a missing or bad number, or no goal (--games, --positions)
// ends the program with a message. The usage is DATAGEN_USAGE.
DatagenOptions datagen_parse_args(int count, char** words);
extern const char DATAGEN_USAGE[];

// The selective search, one instance (table and thread state) per thread;
// each move is searched to the node count alone.
extern const DatagenSearch DATAGEN_SELECTIVE;
