// Position record, chess encodings and the rules core: attack tables, keys,
// FEN, make/take-back, move generation, move text and perft.
#pragma once

#include <cstdint>
#include <cstdio>

using Bitboard = std::uint64_t;
using Move = std::uint16_t;       // bits 0-5 from, 6-11 to, 12-14 promotion
using MoveEntry = std::uint32_t;  // low 16 bits a Move, high 16 bits a signed ordering key

enum color : std::int32_t { WHITE = 0, BLACK = 1 };
enum piecetype : std::int32_t { KING = 0, QUEEN = 1, ROOK = 2, BISHOP = 3, KNIGHT = 4, PAWN = 5, EMPTY = 6 };

constexpr Move NO_MOVE = 0;
constexpr color opponent(color c) { return c == WHITE ? BLACK : WHITE; }

constexpr int move_from(Move m) { return m & 63; }
constexpr int move_to(Move m) { return (m >> 6) & 63; }
constexpr int move_promotion(Move m) { return (m >> 12) & 7; }
constexpr Move make_move(int from, int to, int promotion = 0) {
    return static_cast<Move>(from | (to << 6) | (promotion << 12));
}
constexpr Move entry_move(MoveEntry e) { return static_cast<Move>(e & 0xFFFF); }
constexpr std::int16_t entry_score(MoveEntry e) { return static_cast<std::int16_t>(static_cast<std::int32_t>(e) >> 16); }
constexpr MoveEntry make_entry(Move m, std::int16_t score) {
    return static_cast<MoveEntry>(m) | (static_cast<MoveEntry>(static_cast<std::uint16_t>(score)) << 16);
}

// Moves of any legal position fit (218 is the known maximum).
constexpr int MAX_MOVES = 256;

struct PlyState {
    piecetype captured;
    Bitboard en_passant;  // one-bit set, recorded only when a pawn of the side to move attacks it
    Bitboard castling;    // castling rights are the set of rook corner squares a1, h1, a8, h8
    std::uint64_t hash;
};

struct AttackEntry {
    piecetype piece;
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
    std::int32_t halfmove_clock;
    piecetype squares[64];
};

constexpr Bitboard BB_RANKS[8] = {
    0xFFull,         0xFFull << 8,  0xFFull << 16, 0xFFull << 24,
    0xFFull << 32,   0xFFull << 40, 0xFFull << 48, 0xFFull << 56,
};
constexpr Bitboard BB_FILES[8] = {
    0x0101010101010101ull,      0x0101010101010101ull << 1, 0x0101010101010101ull << 2,
    0x0101010101010101ull << 3, 0x0101010101010101ull << 4, 0x0101010101010101ull << 5,
    0x0101010101010101ull << 6, 0x0101010101010101ull << 7,
};

inline int bb_lowest(Bitboard b) { return __builtin_ctzll(b); }
inline int bb_highest(Bitboard b) { return 63 - __builtin_clzll(b); }
inline Bitboard bb_clear_lowest(Bitboard b) { return b & (b - 1); }
inline int bb_count(Bitboard b) { return __builtin_popcountll(b); }
constexpr Bitboard bb_square(int s) { return 1ull << s; }

// Ends the program with status 1 after printing the formatted message when
// the condition is false. Fuzz builds unwind instead (RequireFailure).
void require(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- attack tables and position keys (built once at start-up) ----
extern Bitboard* oracle_king_attacks;      // 64 entries
extern Bitboard* oracle_knight_attacks;    // 64 entries
extern Bitboard* oracle_king_pawn_shield;  // 64 entries
extern Bitboard* oracle_sliding_attacks;   // 8 x square + direction (N, E, S, W, NE, SE, SW, NW)
extern std::uint64_t* hashes;              // 832 Zobrist keys

void oracle_build_tables();    // king, knight, shield, rays, then the keys
void oracle_release_tables();  // in the shutdown order

// ---- FEN and board text ----
Board parsing_from_fen(const char* fen);
Board parsing_from_fen_parts(char** fields, int count);  // splits fields[0] in place
void parsing_to_fen(const Board& board, char* buffer);   // 104 characters are enough
void parsing_printboard(const Board& board);
int parsing_square_from_uci(const char* text);  // may return values above 63 for bad text

// ---- making and taking back moves ----
template <color us> void makemove_make(Board& board, Move move);
template <color them> void makemove_takeback(Board& board, Move move);
void makemove_makef(Board& board, Move move);
void makemove_genmaps(Board& board);

// ---- move generation: legal moves, or the capture set when all_moves is false ----
template <color us, bool all_moves> std::uint8_t movegen_generate(const Board& board, MoveEntry* list);

// ---- move text and legality ----
Move parsing_move_from_uci(const char* text);
bool parsing_is_valid_move(const Board& board, Move move);
void parsing_printmove(Move move);
void parsing_printmove_extra(const Board& board, MoveEntry entry);

// ---- perft ----
std::int64_t perft(const Board& board, int depth, bool verbose);
template <color us> std::int64_t perft_templ(Board& board, int depth);
