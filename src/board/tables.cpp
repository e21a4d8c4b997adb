// SPDX-License-Identifier: GPL-3.0-or-later
// The attack tables and position keys, built once at start-up.
#include <random>

#include "board/tables.h"
#include "board/types.h"

// Fills the lookup tables for piece attacks, king shields and lines between squares, and draws the
// Zobrist keys. oracle_build_tables allocates the heap arrays, then walks the rays, draws the
// keys, and last derives the slider tables and lines, which read the finished rays. A slider's
// blockers select a 16-bit entry in its square's block, and that entry unpacks over the square's
// reach. The tables are global and shared, so they must be built before any lookup.
Bitboard* oracle_king_attacks = nullptr;
Bitboard* oracle_knight_attacks = nullptr;
Bitboard* oracle_king_pawn_shield = nullptr;
Bitboard* oracle_sliding_attacks = nullptr;
std::uint64_t* hashes = nullptr;
std::uint64_t castling_keys[64] = {};

namespace board_detail {
SliderIndex rook_index[64];
SliderIndex bishop_index[64];
std::uint16_t slider_table[102400 + 5248];
Bitboard between[64][64];
Bitboard lines[64][4];
}  // namespace board_detail

namespace {

// File and rank steps indexed by the direction enum, N, E, S, W, NE, SE, SW, NW; the two arrays
// and the enum must keep the same order.
constexpr int STEP_FILE[8] = {0, 1, 0, -1, 1, 1, -1, -1};
constexpr int STEP_RANK[8] = {1, 0, -1, 0, 1, -1, -1, 1};

// File and rank are tested apart because a square number alone would wrap: one step east of h1
// would be square 8, which is a2.
bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

Bitboard squares_at(int square, const int (*offsets)[2], int count) {
    Bitboard set = 0;
    for (int i = 0; i < count; ++i) {
        const int file = square % 8 + offsets[i][0], rank = square / 8 + offsets[i][1];
        if (on_board(file, rank)) set |= bb_square(8 * rank + file);
    }
    return set;
}

// Squares beside the king, the three on the next rank toward the middle of the board, and on some
// ranks one square two ranks ahead. For g1 that gives f1, h1, f2, g2, h2 and g3.
Bitboard shield_zone(int square) {
    const int file = square % 8, rank = square / 8;  // rank 0 is rank 1
    Bitboard zone = 0;
    auto add = [&](int f, int r) {
        if (on_board(f, r)) zone |= bb_square(8 * r + f);
    };
    add(file - 1, rank);
    add(file + 1, rank);
    const int next = rank <= 3 ? rank + 1 : rank - 1;
    for (int f = file - 1; f <= file + 1; ++f) add(f, next);
    if (rank == 0) add(file, rank + 2);
    if (rank >= 5) add(file, rank - 2);
    return zone;
}

// The blocker subset number `index` of a mask, its bits taken lowest first.
Bitboard subset(Bitboard mask, std::uint32_t index) {
    Bitboard result = 0;
    // mask & (0 - mask) isolates the lowest bit left. With mask 0b10110 and index 0b101 the first
    // and third mask bits are kept, giving 0b10010.
    for (int bit = 0; mask; mask &= mask - 1, ++bit)
        if (index & (1u << bit)) result |= mask & (0 - mask);
    return result;
}

// The bits of the value at the mask's squares, lowest first, packed together
// (what the bit-extract instruction does, for any machine).
std::uint16_t packed_bits(Bitboard value, Bitboard mask) {
    std::uint16_t result = 0;
    // Undoes subset: packing subset(m, i) over m gives i again, as long as m has no more than 16
    // bits.
    for (int bit = 0; mask; mask &= mask - 1, ++bit)
        if (value & mask & (0 - mask)) result = static_cast<std::uint16_t>(result | (1u << bit));
    return result;
}

// Takes four consecutive directions: from NORTH the rook's, from NORTH_EAST the bishop's. It walks
// rays rather than calling bb_rook_attacks, which with BMI2 would read the very table being
// filled.
Bitboard ray_union(int square, Bitboard blockers, int first_dir) {
    Bitboard set = 0;
    for (int d = first_dir; d < first_dir + 4; ++d) set |= bb_ray_attacks(square, d, blockers);
    return set;
}

void build_slider_tables() {
    using namespace board_detail;
    // Runs on from the rook blocks into the bishop blocks: 102400 entries, then 5248, which fill
    // slider_table exactly.
    std::uint32_t offset = 0;
    for (int kind = 0; kind < 2; ++kind) {
        const int first_dir = kind == 0 ? NORTH : NORTH_EAST;
        SliderIndex* index = kind == 0 ? rook_index : bishop_index;
        for (int s = 0; s < 64; ++s) {
            // A ray's last square never blocks anything beyond it.
            Bitboard mask = 0;
            for (int d = first_dir; d < first_dir + 4; ++d) {
                const Bitboard ray = oracle_sliding_attacks[8 * s + d];
                // An empty ray, such as south from a1, has no end square, and the bit scans below
                // are undefined on zero.
                if (!ray) continue;
                const bool positive = d == NORTH || d == EAST || d == NORTH_EAST || d == NORTH_WEST;
                // Rays toward higher squares end at their highest bit, the others at their lowest.
                // A rook on a1 loses a8 and h1, which leaves 12 mask squares and 4096 entries.
                mask |= ray & ~bb_square(positive ? bb_highest(ray) : bb_lowest(ray));
            }
            const Bitboard reach = ray_union(s, 0, first_dir);
            index[s].mask = mask;
            index[s].reach = reach;
            index[s].offset = offset;
            const std::uint32_t size = 1u << bb_count(mask);
            // The subset number i must match what _pext_u64 yields for the same blockers; both
            // count the mask's bits from the lowest.
            for (std::uint32_t i = 0; i < size; ++i)
                slider_table[offset + i] = packed_bits(ray_union(s, subset(mask, i), first_dir), reach);
            offset += size;
        }
    }
}

void build_lines() {
    using namespace board_detail;
    for (int s = 0; s < 64; ++s) {
        const Bitboard* ray = oracle_sliding_attacks + 8 * s;
        lines[s][LINE_FILE] = ray[NORTH] | ray[SOUTH];
        lines[s][LINE_RANK] = ray[EAST] | ray[WEST];
        lines[s][LINE_DIAGONAL] = ray[NORTH_EAST] | ray[SOUTH_WEST];
        lines[s][LINE_ANTIDIAGONAL] = ray[NORTH_WEST] | ray[SOUTH_EAST];
        for (int t = 0; t < 64; ++t) {
            between[s][t] = 0;
            // Only one direction from s can hold t. From a1 to d1, the east ray b1-h1 loses d1's
            // own east ray e1-h1 and then d1, leaving b1 and c1.
            for (int d = 0; d < 8; ++d)
                if (ray[d] & bb_square(t)) between[s][t] = ray[d] & ~oracle_sliding_attacks[8 * t + d] & ~bb_square(t);
        }
    }
}

}  // namespace

void oracle_build_tables() {
    // One pointer stands for all five arrays, as they are allocated and released together. The
    // zeroed hashes matter: square keys not drawn below stay 0.
    if (!oracle_king_attacks) {
        oracle_king_attacks = new Bitboard[64]();
        oracle_knight_attacks = new Bitboard[64]();
        oracle_king_pawn_shield = new Bitboard[64]();
        oracle_sliding_attacks = new Bitboard[512]();
        hashes = new std::uint64_t[HASH_KEYS]();
    }
    static constexpr int KING_STEPS[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    static constexpr int KNIGHT_STEPS[8][2] = {{-1, -2}, {1, -2}, {-2, -1}, {2, -1}, {-2, 1}, {2, 1}, {-1, 2}, {1, 2}};
    for (int s = 0; s < 64; ++s) oracle_king_attacks[s] = squares_at(s, KING_STEPS, 8);
    for (int s = 0; s < 64; ++s) oracle_knight_attacks[s] = squares_at(s, KNIGHT_STEPS, 8);
    for (int s = 0; s < 64; ++s) oracle_king_pawn_shield[s] = shield_zone(s);
    for (int s = 0; s < 64; ++s) {
        for (int d = 0; d < 8; ++d) {
            Bitboard ray = 0;
            // Starts one step away, so a ray never holds its own square, and stops at the board's
            // edge.
            for (int f = s % 8 + STEP_FILE[d], r = s / 8 + STEP_RANK[d]; on_board(f, r); f += STEP_FILE[d], r += STEP_RANK[d])
                ray |= bb_square(8 * r + f);
            oracle_sliding_attacks[8 * s + d] = ray;
        }
    }

    // Fixed seed: position keys are the same on every run. The draw order is
    // part of the keys' identity (it shows in the printed hash).
    std::mt19937_64 generator(0xAC20201003ull);
    for (int i = 0; i < HASH_PIECE_KEYS; ++i) hashes[i] = generator();
    for (int corner : {0, 7, 56, 63}) hashes[hash_square_index(corner)] = generator();
    // Squares 16-23 are the third rank and 40-47 the sixth, where en passant targets lie.
    for (int s = 16; s < 24; ++s) hashes[hash_square_index(s)] = generator();
    for (int s = 40; s < 48; ++s) hashes[hash_square_index(s)] = generator();
    hashes[HASH_BLACK_TO_MOVE] = generator();
    // Drawn after every other key, so that those keep their values.
    for (std::uint64_t& k : castling_keys) k = 0;
    for (int corner : {0, 7, 56, 63}) castling_keys[corner] = hashes[hash_square_index(corner)];
    for (int inner : {1, 2, 3, 4, 5, 6, 57, 58, 59, 60, 61, 62}) castling_keys[inner] = generator();

    build_slider_tables();
    build_lines();
}

// Clearing the pointers lets a later build allocate again and makes a second release harmless. Ray
// lookups are invalid until then.
void oracle_release_tables() {
    delete[] oracle_king_attacks;
    delete[] oracle_knight_attacks;
    delete[] oracle_king_pawn_shield;
    delete[] oracle_sliding_attacks;
    delete[] hashes;
    oracle_king_attacks = oracle_knight_attacks = oracle_king_pawn_shield = oracle_sliding_attacks = nullptr;
    hashes = nullptr;
}
