// SPDX-License-Identifier: GPL-3.0-or-later
// The training data: one 32-byte record per position, searched in a game of
// the engine's own, with the search's score and the game's result (the
// layout is in the README, "Training data"). A data file is a 16-byte
// header and the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "board/types.h"

inline constexpr char NNUE_DATA_MAGIC[8] = {'V', 'E', 'L', 'T', 'D', 'A', 'T', 'A'};
constexpr std::uint32_t NNUE_DATA_VERSION = 1;
constexpr std::size_t NNUE_DATA_HEADER_BYTES = 16;
constexpr std::size_t NNUE_RECORD_BYTES = 32;

// Game results from White's side.
enum NnueResult : std::uint8_t { NNUE_BLACK_WINS = 0, NNUE_DRAW = 1, NNUE_WHITE_WINS = 2 };

struct NnueRecord {
    unsigned char bytes[NNUE_RECORD_BYTES];
};

// What a record holds, unpacked. Pieces are listed by square, a1 first.
struct NnueSample {
    int piece_count;
    std::uint8_t squares[32];
    color colors[32];
    piecetype kinds[32];
    color side_to_move;
    std::int16_t score;  // centipawns from White's side
    NnueResult result;
    std::uint8_t halfmove_clock;  // capped at 255
    std::uint16_t game_ply;       // plies played in the game before the position (capped at 65535)
};

// The header that starts every data file.
void nnue_data_header(unsigned char (&header)[NNUE_DATA_HEADER_BYTES]);
// Empty when the bytes are a data file's header of this version, else why not.
std::string nnue_data_check_header(const unsigned char* bytes, std::size_t size);

NnueRecord nnue_record_pack(const Board& board, std::int16_t score_white, NnueResult result, int game_ply);
// False (and why) for a record no position gives: more than 32 pieces, an
// unknown piece code, a result or side outside their range, reserved bits set.
bool nnue_record_unpack(const NnueRecord& record, NnueSample& sample, std::string& error);
// The game's result, once it is known (records are written as the game goes).
void nnue_record_set_result(NnueRecord& record, NnueResult result);
