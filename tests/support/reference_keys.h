// SPDX-License-Identifier: GPL-3.0-or-later
// Position keys computed apart from the engine: the key table drawn again
// from the fixed-seed generator in the engine's draw order, and the start
// position's key as the XOR of its pieces' and castling corners' keys.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace engine_test {

// Index of a piece key: 384 x colour + 64 x type + square, with colours
// white 0, black 1 and types king 0, queen 1, rook 2, bishop 3, knight 4, pawn 5.
constexpr int piece_key_index(int colour, int type, int square) { return 384 * colour + 64 * type + square; }
constexpr int SQUARE_KEY_BASE = 768;  // castling corners, en passant squares, the side to move at 817

// The 832 keys: pieces 0..767 ascending, then the corners a1 h1 a8 h8, then
// the en passant squares a3..h3 and a6..h6, then the side to move.
inline std::vector<std::uint64_t> reference_key_table() {
    std::vector<std::uint64_t> keys(832, 0);
    std::mt19937_64 generator(0xAC20201003ull);
    for (int i = 0; i < 768; ++i) keys[i] = generator();
    for (int corner : {0, 7, 56, 63}) keys[SQUARE_KEY_BASE + corner] = generator();
    for (int square = 16; square < 24; ++square) keys[SQUARE_KEY_BASE + square] = generator();
    for (int square = 40; square < 48; ++square) keys[SQUARE_KEY_BASE + square] = generator();
    keys[SQUARE_KEY_BASE + 49] = generator();
    return keys;
}

// White to move, all four castling rights, no en passant square.
inline std::uint64_t reference_start_key() {
    const std::vector<std::uint64_t> keys = reference_key_table();
    const int back_rank[8] = {2, 4, 3, 1, 0, 3, 4, 2};  // R N B Q K B N R
    std::uint64_t key = 0;
    for (int file = 0; file < 8; ++file) {
        key ^= keys[piece_key_index(0, back_rank[file], file)];
        key ^= keys[piece_key_index(0, 5, 8 + file)];
        key ^= keys[piece_key_index(1, 5, 48 + file)];
        key ^= keys[piece_key_index(1, back_rank[file], 56 + file)];
    }
    for (int corner : {0, 7, 56, 63}) key ^= keys[SQUARE_KEY_BASE + corner];
    return key;
}

}  // namespace engine_test
