// SPDX-License-Identifier: GPL-3.0-or-later
// Attack tables and position keys, built once at start-up, and the slider
// and pawn attack sets read from them in the hot paths.
#pragma once

#include <cstdint>

#if defined(__BMI2__)
#include <immintrin.h>
#endif

#include "board/types.h"

extern Bitboard* oracle_king_attacks;      // 64 entries
extern Bitboard* oracle_knight_attacks;    // 64 entries
extern Bitboard* oracle_king_pawn_shield;  // 64 entries
extern Bitboard* oracle_sliding_attacks;   // 8 x square + direction (N, E, S, W, NE, SE, SW, NW)
extern std::uint64_t* hashes;              // HASH_KEYS Zobrist keys
// The key of a castling right by its rook square: the square key of the
// corners, keys of their own for the other back-rank squares (Chess960),
// 0 elsewhere.
extern std::uint64_t castling_keys[64];

enum direction : int { NORTH = 0, EAST, SOUTH, WEST, NORTH_EAST, SOUTH_EAST, SOUTH_WEST, NORTH_WEST };

// Zobrist key indexes: a piece on a square, a square key (castling corner or
// en passant square) and the black-to-move key.
constexpr int HASH_PIECE_KEYS = 2 * 6 * 64;  // one per colour, piece kind and square
constexpr int HASH_KEYS = HASH_PIECE_KEYS + 64;
constexpr int hash_piece_index(color c, piecetype p, int square) { return 384 * c + 64 * p + square; }
constexpr int hash_square_index(int square) { return HASH_PIECE_KEYS + square; }
// The square key of b7, which is never a castling corner nor an en passant square.
constexpr int HASH_BLACK_TO_MOVE = hash_square_index(49);

// Builds king, knight, shield, rays, then the keys (and the derived lookup
// tables of the hot paths). Safe to call again: it rebuilds the same values.
void oracle_build_tables();
void oracle_release_tables();  // in the shutdown order

// Lookup tables derived from the rays, private to the rules core's inline code.
namespace board_detail {

// An attack set lies within the slider's reach (its rays on an empty board,
// at most 14 squares), so the table keeps it as its reach's bits, 16 in all:
// a quarter of whole bitboards, small enough to stay in the core's cache.
struct SliderIndex {
    Bitboard mask;         // relevant blocker squares (board edges left out)
    Bitboard reach;        // every square the slider attacks on an empty board
    std::uint32_t offset;  // start of this square's block in slider_table
};
extern SliderIndex rook_index[64];
extern SliderIndex bishop_index[64];
extern std::uint16_t slider_table[102400 + 5248];
extern Bitboard between[64][64];  // squares strictly between two squares on one line, else 0
enum line_kind : int { LINE_FILE = 0, LINE_RANK = 1, LINE_DIAGONAL = 2, LINE_ANTIDIAGONAL = 3 };
extern Bitboard lines[64][4];  // the four lines through a square, the square itself excluded

}  // namespace board_detail

// One ray of a slider, by the ray method: the nearest blocker bounds the ray.
inline Bitboard bb_ray_attacks(int square, int dir, Bitboard blockers) {
    Bitboard ray = oracle_sliding_attacks[8 * square + dir];
    bool positive = dir == NORTH || dir == EAST || dir == NORTH_EAST || dir == NORTH_WEST;
    int nearest = positive ? bb_lowest((ray & blockers) | bb_square(63)) : bb_highest((ray & blockers) | 1);
    return ray ^ oracle_sliding_attacks[8 * nearest + dir];
}

// Attack sets of a slider against a blocker set; the blocker squares
// themselves are included, whatever stands there. With the bit-extract
// instruction one table lookup, otherwise the walk of the four rays.
inline Bitboard bb_rook_attacks(int square, Bitboard blockers) {
#if defined(__BMI2__)
    const board_detail::SliderIndex& index = board_detail::rook_index[square];
    return _pdep_u64(board_detail::slider_table[index.offset + _pext_u64(blockers, index.mask)], index.reach);
#else
    return bb_ray_attacks(square, NORTH, blockers) | bb_ray_attacks(square, EAST, blockers) |
           bb_ray_attacks(square, SOUTH, blockers) | bb_ray_attacks(square, WEST, blockers);
#endif
}
inline Bitboard bb_bishop_attacks(int square, Bitboard blockers) {
#if defined(__BMI2__)
    const board_detail::SliderIndex& index = board_detail::bishop_index[square];
    return _pdep_u64(board_detail::slider_table[index.offset + _pext_u64(blockers, index.mask)], index.reach);
#else
    return bb_ray_attacks(square, NORTH_EAST, blockers) | bb_ray_attacks(square, SOUTH_EAST, blockers) |
           bb_ray_attacks(square, SOUTH_WEST, blockers) | bb_ray_attacks(square, NORTH_WEST, blockers);
#endif
}
inline Bitboard bb_queen_attacks(int square, Bitboard blockers) {
    return bb_rook_attacks(square, blockers) | bb_bishop_attacks(square, blockers);
}

// Pawn attack sets of a whole pawn bitboard: toward the a-file and the h-file.
constexpr Bitboard BB_NOT_FILE_A = ~0x0101010101010101ull;
constexpr Bitboard BB_NOT_FILE_H = ~0x8080808080808080ull;
template <color c> constexpr Bitboard bb_pawn_attacks_a(Bitboard pawns) {
    return c == WHITE ? (pawns & BB_NOT_FILE_A) << 7 : (pawns & BB_NOT_FILE_A) >> 9;
}
template <color c> constexpr Bitboard bb_pawn_attacks_h(Bitboard pawns) {
    return c == WHITE ? (pawns & BB_NOT_FILE_H) << 9 : (pawns & BB_NOT_FILE_H) >> 7;
}
template <color c> constexpr Bitboard bb_pawn_push(Bitboard pawns) { return c == WHITE ? pawns << 8 : pawns >> 8; }
