// SPDX-License-Identifier: GPL-3.0-or-later
// The rules core's vocabulary: bitboards, the move encoding, colours and
// piece kinds, and the position record.
#pragma once

#include <cstdint>

using Bitboard = std::uint64_t;
using Move = std::uint16_t;       // bits 0-5 from, 6-11 to, 12-14 promotion, 15 Chess960 castling
using MoveEntry = std::uint32_t;  // low 16 bits a Move, high 16 bits a signed ordering key

enum color : std::int32_t { WHITE = 0, BLACK = 1 };
enum piecetype : std::int32_t { KING = 0, QUEEN = 1, ROOK = 2, BISHOP = 3, KNIGHT = 4, PAWN = 5, EMPTY = 6 };

constexpr Move NO_MOVE = 0;
// The letter of each piece kind, lower case (White's are upper case in FEN).
inline constexpr char PIECE_LETTERS[] = "kqrbnp";
constexpr color opponent(color c) { return c == WHITE ? BLACK : WHITE; }

constexpr int move_from(Move m) { return m & 63; }
constexpr int move_to(Move m) { return (m >> 6) & 63; }
constexpr int move_promotion(Move m) { return (m >> 12) & 7; }
constexpr Move make_move(int from, int to, int promotion = 0) { return static_cast<Move>(from | (to << 6) | (promotion << 12)); }
constexpr Move entry_move(MoveEntry e) { return static_cast<Move>(e & 0xFFFF); }
constexpr std::int16_t entry_score(MoveEntry e) { return static_cast<std::int16_t>(static_cast<std::int32_t>(e) >> 16); }
constexpr MoveEntry make_entry(Move m, std::int16_t score) {
    return static_cast<MoveEntry>(m) | (static_cast<MoveEntry>(static_cast<std::uint16_t>(score)) << 16);
}

// The king's castling moves; the rook's part is implied.
constexpr Move MOVE_WHITE_KINGSIDE = 0x184;   // e1g1
constexpr Move MOVE_WHITE_QUEENSIDE = 0x84;   // e1c1
constexpr Move MOVE_BLACK_KINGSIDE = 0xFBC;   // e8g8
constexpr Move MOVE_BLACK_QUEENSIDE = 0xEBC;  // e8c8

// In Chess960 mode castling is written as the king taking its own rook:
// from the king's square to the rook's, with this bit set. Standard castling
// never has it.
constexpr Move MOVE_CASTLING = 0x8000;

// Where a Chess960 castling move puts the king: the g- or c-file of its rank.
constexpr int castling_king_square(Move m) { return (move_from(m) & 56) + (move_to(m) > move_from(m) ? 6 : 2); }

// Moves of any position the FEN reader accepts fit (218 is the known maximum).
constexpr int MAX_MOVES = 256;

struct PlyState {
    piecetype captured;
    Bitboard en_passant;  // one-bit set, recorded only when a pawn of the side to move attacks it
    Bitboard castling;    // castling rights are the set of rook squares that may still castle (a1, h1, a8, h8 in standard chess)
    std::uint64_t hash;
};

// The squares one piece attacks (or a side's pawns toward one file side). A
// side's list runs by piece kind, so the kind of an entry follows from the
// piece counts: the king, the two pawn entries, then queens, rooks, bishops
// and knights.
struct AttackEntry {
    Bitboard targets;
};

// A king, two pawn entries and up to 15 other pieces (what 16 men can be).
constexpr int MAX_ATTACK_ENTRIES = 18;

struct Side {
    Bitboard pieces[6];
    Bitboard occupied;
    Bitboard attacks;
    AttackEntry attack_list[MAX_ATTACK_ENTRIES];
    std::uint8_t attack_count;
    std::uint8_t phase;
    std::int16_t material;
    std::int16_t psqt_mg;
    std::int16_t psqt_eg;
};

struct Board {
    color side_to_move;
    color root_color;
    Side sides[2];
    PlyState history[256];
    std::uint8_t ply;
    bool chess960;  // castling from any start, written king takes rook (the FEN reader sets it)
    std::int32_t halfmove_clock;
    piecetype squares[64];
};

// The piece a move takes: castling takes nothing, though its target square
// holds the rook (en passant shows EMPTY too, its target square being empty).
inline piecetype move_victim(const Board& b, Move m) { return (m & MOVE_CASTLING) ? EMPTY : b.squares[move_to(m)]; }

constexpr Bitboard BB_RANKS[8] = {
    0xFFull, 0xFFull << 8, 0xFFull << 16, 0xFFull << 24, 0xFFull << 32, 0xFFull << 40, 0xFFull << 48, 0xFFull << 56,
};
constexpr Bitboard BB_FILES[8] = {
    0x0101010101010101ull,      0x0101010101010101ull << 1, 0x0101010101010101ull << 2, 0x0101010101010101ull << 3,
    0x0101010101010101ull << 4, 0x0101010101010101ull << 5, 0x0101010101010101ull << 6, 0x0101010101010101ull << 7,
};

// Calls f.template operator()<us>() with the side to move as the colour
// template argument: the one place where the run-time colour picks the
// instance of a hot path, e.g.
//     with_side_to_move(board, [&]<color us>() { return movegen_count<us>(board); })
template <typename F> inline decltype(auto) with_side_to_move(const Board& board, F&& f) {
    if (board.side_to_move == WHITE) return f.template operator()<WHITE>();
    return f.template operator()<BLACK>();
}

inline int bb_lowest(Bitboard b) { return __builtin_ctzll(b); }
inline int bb_highest(Bitboard b) { return 63 - __builtin_clzll(b); }
inline Bitboard bb_clear_lowest(Bitboard b) { return b & (b - 1); }
inline int bb_count(Bitboard b) { return __builtin_popcountll(b); }
constexpr Bitboard bb_square(int s) { return 1ull << s; }
