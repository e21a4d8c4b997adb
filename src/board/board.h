// Position record, chess encodings and the rules core: attack tables, keys,
// FEN, make/take-back, move generation, move text and perft.
//
// The hot paths (sliding attacks, make/take-back, the attack-map rebuild and
// the move generator) are defined inline further down so that the search and
// the evaluation can inline them into their own loops.
#pragma once

#include <cstdint>
#include <cstdio>

#if defined(__BMI2__)
#include <immintrin.h>
#endif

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

// The king's castling moves; the rook's part is implied.
constexpr Move MOVE_WHITE_KINGSIDE = 0x184;   // e1g1
constexpr Move MOVE_WHITE_QUEENSIDE = 0x84;   // e1c1
constexpr Move MOVE_BLACK_KINGSIDE = 0xFBC;   // e8g8
constexpr Move MOVE_BLACK_QUEENSIDE = 0xEBC;  // e8c8

// Moves of any position the FEN reader accepts fit (218 is the known maximum).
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

enum direction : int { NORTH = 0, EAST, SOUTH, WEST, NORTH_EAST, SOUTH_EAST, SOUTH_WEST, NORTH_WEST };

// Zobrist key indexes: a piece on a square, a square key (castling corner or
// en passant square) and the black-to-move key.
constexpr int hash_piece_index(color c, piecetype p, int square) { return 384 * c + 64 * p + square; }
constexpr int hash_square_index(int square) { return 768 + square; }
constexpr int HASH_BLACK_TO_MOVE = 817;

// Builds king, knight, shield, rays, then the keys (and the derived lookup
// tables of the hot paths). Safe to call again: it rebuilds the same values.
void oracle_build_tables();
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
// Whether making the move keeps the board consistent (it need not be legal):
// a piece of the side to move on the origin, no piece of its own and no king
// on the target, a promotion code of 0-4 and only for a pawn, no pawn double
// step over a piece, and for a king castling code the rook on its corner with
// its destination square empty. Make and take-back need a sound move.
bool makemove_is_sound(const Board& board, Move move);

// ---- move generation: legal moves, or the capture set when all_moves is false ----
template <color us, bool all_moves> std::uint8_t movegen_generate(const Board& board, MoveEntry* list);
// The number of entries movegen_generate<us, true> would write, without writing them.
template <color us> int movegen_count(const Board& board);
template <piecetype kind> void movegen_add_attacks(MoveEntry** cursor, Bitboard pieces, Bitboard blockers, Bitboard mask);

// ---- move text and legality ----
// Ends the program with "illegal uci move: %s" for text under four
// characters, squares outside a1-h8 or a promotion letter other than q r b n.
Move parsing_move_from_uci(const char* text);
bool parsing_is_valid_move(const Board& board, Move move);
// Writes the move as zero-terminated coordinate text (at most 5 characters and
// the zero); promotion codes that name no piece get no letter.
void parsing_move_to_text(Move move, char* text);
void parsing_printmove(Move move);
void parsing_printmove_extra(const Board& board, MoveEntry entry);

// ---- perft ----
std::int64_t perft(const Board& board, int depth, bool verbose);
template <color us> std::int64_t perft_templ(Board& board, int depth);

// =====================================================================
// Inline hot paths.
// =====================================================================

// Lookup tables derived from the rays, private to the rules core's inline code.
namespace board_detail {

struct SliderIndex {
    Bitboard mask;          // relevant blocker squares (board edges left out)
    std::uint32_t offset;   // start of this square's block in slider_table
};
extern SliderIndex rook_index[64];
extern SliderIndex bishop_index[64];
extern Bitboard slider_table[102400 + 5248];
extern Bitboard between[64][64];  // squares strictly between two squares on one line, else 0
enum line_kind : int { LINE_FILE = 0, LINE_RANK = 1, LINE_DIAGONAL = 2, LINE_ANTIDIAGONAL = 3 };
extern Bitboard lines[64][4];     // the four lines through a square, the square itself excluded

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
    return board_detail::slider_table[index.offset + _pext_u64(blockers, index.mask)];
#else
    return bb_ray_attacks(square, NORTH, blockers) | bb_ray_attacks(square, EAST, blockers) |
           bb_ray_attacks(square, SOUTH, blockers) | bb_ray_attacks(square, WEST, blockers);
#endif
}
inline Bitboard bb_bishop_attacks(int square, Bitboard blockers) {
#if defined(__BMI2__)
    const board_detail::SliderIndex& index = board_detail::bishop_index[square];
    return board_detail::slider_table[index.offset + _pext_u64(blockers, index.mask)];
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
template <color c> constexpr Bitboard bb_pawn_push(Bitboard pawns) {
    return c == WHITE ? pawns << 8 : pawns >> 8;
}

// ---- constant tables of the evaluation read by make and take-back ----
extern const std::int16_t EVAL_PIECE[6];
extern const std::int16_t EVAL_PHASE[6];
extern const std::int8_t WHITE_MG_PIECETABLE[6][64];
extern const std::int8_t BLACK_MG_PIECETABLE[6][64];
extern const std::int8_t WHITE_EG_PIECETABLE[6][64];
extern const std::int8_t BLACK_EG_PIECETABLE[6][64];

namespace board_detail {

template <color c> inline const std::int8_t (&mg_table())[6][64] {
    if constexpr (c == WHITE) return WHITE_MG_PIECETABLE; else return BLACK_MG_PIECETABLE;
}
template <color c> inline const std::int8_t (&eg_table())[6][64] {
    if constexpr (c == WHITE) return WHITE_EG_PIECETABLE; else return BLACK_EG_PIECETABLE;
}

template <color c> inline void lift(Side& side, piecetype p, int square) {
    side.pieces[p] ^= bb_square(square);
    side.psqt_mg -= mg_table<c>()[p][square];
    side.psqt_eg -= eg_table<c>()[p][square];
}
template <color c> inline void drop(Side& side, piecetype p, int square) {
    side.pieces[p] ^= bb_square(square);
    side.psqt_mg += mg_table<c>()[p][square];
    side.psqt_eg += eg_table<c>()[p][square];
}

template <color c> inline void genmaps_side(Side& side, Bitboard blockers) {
    AttackEntry* entry = side.attack_list;
    Bitboard all_targets = 0;
    auto add = [&](piecetype p, Bitboard targets) {
        entry->piece = p;
        entry->targets = targets;
        ++entry;
        all_targets |= targets;
    };
    for (Bitboard b = side.pieces[KING]; b; b &= b - 1) add(KING, oracle_king_attacks[bb_lowest(b)]);
    add(PAWN, bb_pawn_attacks_a<c>(side.pieces[PAWN]));
    add(PAWN, bb_pawn_attacks_h<c>(side.pieces[PAWN]));
    for (Bitboard b = side.pieces[QUEEN]; b; b &= b - 1) add(QUEEN, bb_queen_attacks(bb_lowest(b), blockers));
    for (Bitboard b = side.pieces[ROOK]; b; b &= b - 1) add(ROOK, bb_rook_attacks(bb_lowest(b), blockers));
    for (Bitboard b = side.pieces[BISHOP]; b; b &= b - 1) add(BISHOP, bb_bishop_attacks(bb_lowest(b), blockers));
    for (Bitboard b = side.pieces[KNIGHT]; b; b &= b - 1) add(KNIGHT, oracle_knight_attacks[bb_lowest(b)]);
    side.attacks = all_targets;
    side.attack_count = static_cast<std::uint8_t>(entry - side.attack_list);
}

}  // namespace board_detail

inline void makemove_genmaps(Board& board) {
    Side& white = board.sides[WHITE];
    Side& black = board.sides[BLACK];
    white.occupied = white.pieces[0] | white.pieces[1] | white.pieces[2] | white.pieces[3] | white.pieces[4] | white.pieces[5];
    black.occupied = black.pieces[0] | black.pieces[1] | black.pieces[2] | black.pieces[3] | black.pieces[4] | black.pieces[5];
    const Bitboard all = white.occupied | black.occupied;
    // Sliders see through the enemy king, so it cannot retreat along a checking line.
    board_detail::genmaps_side<WHITE>(white, all & ~black.pieces[KING]);
    board_detail::genmaps_side<BLACK>(black, all & ~white.pieces[KING]);
}

template <color us> inline void makemove_make(Board& board, Move move) {
    using namespace board_detail;
    constexpr color them = opponent(us);
    constexpr int up = us == WHITE ? 8 : -8;
    constexpr int corner_h = us == WHITE ? 7 : 63, corner_a = us == WHITE ? 0 : 56;
    constexpr Move kingside = us == WHITE ? MOVE_WHITE_KINGSIDE : MOVE_BLACK_KINGSIDE;
    constexpr Move queenside = us == WHITE ? MOVE_WHITE_QUEENSIDE : MOVE_BLACK_QUEENSIDE;

    const int from = move_from(move), to = move_to(move), promotion = move_promotion(move);
    const piecetype moved = board.squares[from];
    const piecetype placed = promotion ? static_cast<piecetype>(promotion) : moved;
    const piecetype captured = board.squares[to];
    const PlyState& prev = board.history[board.ply];
    const std::uint8_t next_ply = static_cast<std::uint8_t>(board.ply + 1);
    PlyState& next = board.history[next_ply];
    Side& u = board.sides[us];
    Side& t = board.sides[them];
    const std::uint64_t* key = hashes;

    Bitboard castling = prev.castling;
    std::uint64_t hash = prev.hash ^ key[HASH_BLACK_TO_MOVE];
    // A rook leaving its corner, or any capture on a corner, ends that right.
    if (castling & bb_square(to)) { castling ^= bb_square(to); hash ^= key[768 + to]; }
    if (castling & bb_square(from)) { castling ^= bb_square(from); hash ^= key[768 + from]; }
    const Bitboard prev_en_passant = prev.en_passant;
    if (prev_en_passant) hash ^= key[768 + bb_lowest(prev_en_passant)];

    board.squares[from] = EMPTY;
    lift<us>(u, moved, from);
    hash ^= key[hash_piece_index(us, moved, from)];
    if (captured != EMPTY) {
        lift<them>(t, captured, to);
        t.material -= EVAL_PIECE[captured];
        t.phase -= static_cast<std::uint8_t>(EVAL_PHASE[captured]);
        hash ^= key[hash_piece_index(them, captured, to)];
    }
    board.squares[to] = placed;
    drop<us>(u, placed, to);
    hash ^= key[hash_piece_index(us, placed, to)];
    if (promotion) {
        u.material += EVAL_PIECE[promotion] - 100;
        u.phase += static_cast<std::uint8_t>(EVAL_PHASE[promotion]);
    }

    if (placed == PAWN) {
        if (prev_en_passant & bb_square(to)) {
            const int victim = to - up;
            board.squares[victim] = EMPTY;
            lift<them>(t, PAWN, victim);
            t.material -= 100;
            hash ^= key[hash_piece_index(them, PAWN, victim)];
        }
    } else if (placed == KING) {
        if (move == kingside || move == queenside) {
            const int rook_from = move == kingside ? corner_h : corner_a;
            const int rook_to = move == kingside ? corner_h - 2 : corner_a + 3;
            board.squares[rook_from] = EMPTY;
            board.squares[rook_to] = ROOK;
            lift<us>(u, ROOK, rook_from);
            drop<us>(u, ROOK, rook_to);
            hash ^= key[hash_piece_index(us, ROOK, rook_from)] ^ key[hash_piece_index(us, ROOK, rook_to)];
        }
        if (castling & bb_square(corner_h)) { castling ^= bb_square(corner_h); hash ^= key[768 + corner_h]; }
        if (castling & bb_square(corner_a)) { castling ^= bb_square(corner_a); hash ^= key[768 + corner_a]; }
    }

    makemove_genmaps(board);

    Bitboard en_passant = 0;
    if (placed == PAWN && to - from == 2 * up) {
        const int skipped = from + up;
        // Recorded only when a pawn of theirs can take there.
        if ((t.attack_list[1].targets | t.attack_list[2].targets) & bb_square(skipped)) {
            en_passant = bb_square(skipped);
            hash ^= key[768 + skipped];
        }
    }
    next.captured = captured;
    next.castling = castling;
    next.en_passant = en_passant;
    next.hash = hash;
    board.side_to_move = them;
    board.ply = next_ply;
    board.halfmove_clock = (moved == PAWN || captured != EMPTY) ? 0 : board.halfmove_clock + 1;
}

template <color them> inline void makemove_takeback(Board& board, Move move) {
    using namespace board_detail;
    constexpr color us = opponent(them);  // the colour whose move is undone
    constexpr int up = us == WHITE ? 8 : -8;
    constexpr int corner_h = us == WHITE ? 7 : 63, corner_a = us == WHITE ? 0 : 56;
    constexpr Move kingside = us == WHITE ? MOVE_WHITE_KINGSIDE : MOVE_BLACK_KINGSIDE;
    constexpr Move queenside = us == WHITE ? MOVE_WHITE_QUEENSIDE : MOVE_BLACK_QUEENSIDE;

    const int from = move_from(move), to = move_to(move), promotion = move_promotion(move);
    const piecetype placed = board.squares[to];
    const piecetype moved = promotion ? PAWN : placed;
    const piecetype captured = board.history[board.ply].captured;
    Side& u = board.sides[us];
    Side& t = board.sides[them];

    lift<us>(u, placed, to);
    board.squares[to] = EMPTY;
    if (captured != EMPTY) {
        board.squares[to] = captured;
        drop<them>(t, captured, to);
        t.material += EVAL_PIECE[captured];
        t.phase += static_cast<std::uint8_t>(EVAL_PHASE[captured]);
    }
    board.squares[from] = moved;
    drop<us>(u, moved, from);
    if (promotion) {
        u.material -= EVAL_PIECE[promotion] - 100;
        u.phase -= static_cast<std::uint8_t>(EVAL_PHASE[promotion]);
    }
    const std::uint8_t prev_ply = static_cast<std::uint8_t>(board.ply - 1);
    if (placed == PAWN) {
        if (board.history[prev_ply].en_passant & bb_square(to)) {
            const int victim = to - up;
            board.squares[victim] = PAWN;
            drop<them>(t, PAWN, victim);
            t.material += 100;
        }
    } else if (placed == KING && (move == kingside || move == queenside)) {
        const int rook_from = move == kingside ? corner_h : corner_a;
        const int rook_to = move == kingside ? corner_h - 2 : corner_a + 3;
        board.squares[rook_to] = EMPTY;
        board.squares[rook_from] = ROOK;
        lift<us>(u, ROOK, rook_to);
        drop<us>(u, ROOK, rook_from);
    }
    board.side_to_move = us;
    board.ply = prev_ply;
    board.halfmove_clock = (moved == PAWN || captured != EMPTY) ? 0 : board.halfmove_clock - 1;
}

// ---- move generation ----
namespace board_detail {

enum gen_mode : int { GEN_ALL, GEN_CAPTURES, GEN_COUNT };

// Writes entries through a moving cursor, or only counts them.
template <int mode> struct MoveSink {
    MoveEntry* cursor;
    int count = 0;

    void add(int from, int to, int promotion = 0) {
        if constexpr (mode == GEN_COUNT) ++count;
        else *cursor++ = make_move(from, to, promotion);
    }
    void targets(int from, Bitboard targets) {
        if constexpr (mode == GEN_COUNT) {
            count += bb_count(targets);
        } else {
            for (; targets; targets &= targets - 1) *cursor++ = make_move(from, bb_lowest(targets));
        }
    }
    // Knights, then bishops and queens along diagonals, then rooks and queens
    // along lines, each kind in ascending square order, onto the mask.
    void piece_moves(const Side& side, Bitboard movable, Bitboard all, Bitboard mask) {
        for (Bitboard b = side.pieces[KNIGHT] & movable; b; b &= b - 1) {
            const int s = bb_lowest(b);
            targets(s, oracle_knight_attacks[s] & mask);
        }
        for (Bitboard b = (side.pieces[BISHOP] | side.pieces[QUEEN]) & movable; b; b &= b - 1) {
            const int s = bb_lowest(b);
            targets(s, bb_bishop_attacks(s, all) & mask);
        }
        for (Bitboard b = (side.pieces[ROOK] | side.pieces[QUEEN]) & movable; b; b &= b - 1) {
            const int s = bb_lowest(b);
            targets(s, bb_rook_attacks(s, all) & mask);
        }
    }
    // Pawn moves given by their target squares, `step` squares from the
    // origin; a move onto the last rank is written once per promotion piece:
    // queen, knight, rook, bishop, or only queen and knight when short.
    template <bool short_promotions = false> void pawns(Bitboard targets, int step, Bitboard last_rank) {
        if constexpr (mode == GEN_COUNT) {
            count += bb_count(targets) + (short_promotions ? 1 : 3) * bb_count(targets & last_rank);
        } else {
            for (; targets; targets &= targets - 1) {
                const int to = bb_lowest(targets), from = to - step;
                if (bb_square(to) & last_rank) {
                    *cursor++ = make_move(from, to, QUEEN);
                    *cursor++ = make_move(from, to, KNIGHT);
                    if (!short_promotions) {
                        *cursor++ = make_move(from, to, ROOK);
                        *cursor++ = make_move(from, to, BISHOP);
                    }
                } else {
                    *cursor++ = make_move(from, to);
                }
            }
        }
    }
};

template <color us, int mode> inline int generate(const Board& board, MoveEntry* list) {
    constexpr color them = opponent(us);
    constexpr int up = us == WHITE ? 8 : -8;
    constexpr int h_step = us == WHITE ? 9 : -7, a_step = us == WHITE ? 7 : -9;
    constexpr Bitboard last_rank = us == WHITE ? BB_RANKS[7] : BB_RANKS[0];
    constexpr Bitboard third_rank = us == WHITE ? BB_RANKS[2] : BB_RANKS[5];
    // The diagonal line of the h-side and of the a-side capture.
    constexpr int h_line = us == WHITE ? LINE_DIAGONAL : LINE_ANTIDIAGONAL;
    constexpr int a_line = us == WHITE ? LINE_ANTIDIAGONAL : LINE_DIAGONAL;
    constexpr bool quiet = mode != GEN_CAPTURES;

    const Side& u = board.sides[us];
    const Side& t = board.sides[them];
    MoveSink<mode> out{list};
    const int k = bb_lowest(u.pieces[KING]);
    const Bitboard all = u.occupied | t.occupied;
    const Bitboard empty = ~all;
    const Bitboard their_king = t.pieces[KING];
    const Bitboard enemies = t.occupied & ~their_king;  // a king is never captured
    const Bitboard not_ours = ~u.occupied & ~their_king;
    const Bitboard their_lines = t.pieces[ROOK] | t.pieces[QUEEN];
    const Bitboard their_diagonals = t.pieces[BISHOP] | t.pieces[QUEEN];
    const Bitboard king_moves = oracle_king_attacks[k] & not_ours & ~t.attacks;

    Bitboard checkers = 0;
    if (t.attacks & bb_square(k)) {
        checkers = (oracle_knight_attacks[k] & t.pieces[KNIGHT]) |
                   ((bb_pawn_attacks_a<us>(bb_square(k)) | bb_pawn_attacks_h<us>(bb_square(k))) & t.pieces[PAWN]) |
                   (bb_rook_attacks(k, all) & their_lines) | (bb_bishop_attacks(k, all) & their_diagonals) |
                   (oracle_king_attacks[k] & their_king);
        if (checkers & (checkers - 1)) {
            out.targets(k, king_moves);
            return mode == GEN_COUNT ? out.count : static_cast<int>(out.cursor - list);
        }
    }

    // Pieces standing alone between our king and a slider of theirs.
    Bitboard pinned = 0;
    for (Bitboard snipers = ((lines[k][LINE_FILE] | lines[k][LINE_RANK]) & their_lines) |
                            ((lines[k][LINE_DIAGONAL] | lines[k][LINE_ANTIDIAGONAL]) & their_diagonals);
         snipers; snipers &= snipers - 1) {
        const Bitboard inside = between[k][bb_lowest(snipers)] & all;
        if (inside && !(inside & (inside - 1))) pinned |= inside & u.occupied;
    }
    const Bitboard pawns = u.pieces[PAWN] & ~pinned;
    const Bitboard en_passant = board.history[board.ply].en_passant;

    // En passant, h-side and a-side, for a given set of capturing pawns: only
    // when the king is not left attacked along a line through the two pawns'
    // squares (the rank, or a diagonal through the captured pawn).
    auto en_passant_targets = [&](Bitboard capturers, Bitboard& h_target, Bitboard& a_target) {
        h_target = a_target = 0;
        if (!en_passant || (all & en_passant)) return;  // a capture there would take what stands on it
        const int target = bb_lowest(en_passant), victim = target - up;
        auto safe = [&](Bitboard pawn) {
            const Bitboard occupancy = (all ^ pawn ^ bb_square(victim)) | en_passant;
            return !(bb_rook_attacks(k, occupancy) & their_lines) && !(bb_bishop_attacks(k, occupancy) & their_diagonals);
        };
        const Bitboard h_pawn = bb_pawn_attacks_a<them>(en_passant) & capturers;
        const Bitboard a_pawn = bb_pawn_attacks_h<them>(en_passant) & capturers;
        if (h_pawn && safe(h_pawn)) h_target = en_passant;
        if (a_pawn && safe(a_pawn)) a_target = en_passant;
    };

    if (checkers) {
        const int checker = bb_lowest(checkers);
        const Bitboard evasions = (checkers | between[k][checker]) & ~their_king;
        Bitboard ep_h = 0, ep_a = 0;
        if (en_passant && (evasions & (en_passant | bb_square(bb_lowest(en_passant) - up))))
            en_passant_targets(pawns, ep_h, ep_a);
        out.pawns(bb_pawn_attacks_h<us>(pawns) & ((enemies & evasions) | ep_h), h_step, last_rank);
        out.pawns(bb_pawn_attacks_a<us>(pawns) & ((enemies & evasions) | ep_a), a_step, last_rank);
        const Bitboard single = bb_pawn_push<us>(pawns) & empty;
        out.pawns(bb_pawn_push<us>(single & third_rank) & empty & evasions, 2 * up, last_rank);
        out.pawns(single & evasions, up, last_rank);
        out.piece_moves(u, ~pinned, all, evasions);
        out.targets(k, king_moves);
        return mode == GEN_COUNT ? out.count : static_cast<int>(out.cursor - list);
    }

    const Bitboard targets = quiet ? not_ours : enemies;
    if (pinned) {
        // Pinned pawns capture only along their pin diagonal.
        const Bitboard h_pinned = u.pieces[PAWN] & pinned & lines[k][h_line];
        const Bitboard a_pinned = u.pieces[PAWN] & pinned & lines[k][a_line];
        Bitboard ep_h = 0, ep_a = 0;
        if (en_passant && (h_pinned | a_pinned)) {
            Bitboard unused;
            en_passant_targets(h_pinned, ep_h, unused);
            en_passant_targets(a_pinned, unused, ep_a);
        }
        out.pawns(bb_pawn_attacks_h<us>(h_pinned) & (enemies | ep_h), h_step, last_rank);
        out.pawns(bb_pawn_attacks_a<us>(a_pinned) & (enemies | ep_a), a_step, last_rank);
        if constexpr (quiet) {
            const Bitboard file_pinned = u.pieces[PAWN] & pinned & lines[k][LINE_FILE];
            const Bitboard single = bb_pawn_push<us>(file_pinned) & empty;
            out.pawns(bb_pawn_push<us>(single & third_rank) & empty, 2 * up, last_rank);
            out.pawns(single, up, last_rank);
        }
        // Pinned sliders move along their pin line only.
        auto along = [&](Bitboard movers, int line, bool diagonal) {
            for (; movers; movers &= movers - 1) {
                const int s = bb_lowest(movers);
                const Bitboard reach = diagonal ? bb_bishop_attacks(s, all) : bb_rook_attacks(s, all);
                out.targets(s, reach & lines[k][line] & targets);
            }
        };
        const Bitboard diagonal_movers = (u.pieces[BISHOP] | u.pieces[QUEEN]) & pinned;
        const Bitboard line_movers = (u.pieces[ROOK] | u.pieces[QUEEN]) & pinned;
        along(diagonal_movers & lines[k][LINE_DIAGONAL], LINE_DIAGONAL, true);
        along(diagonal_movers & lines[k][LINE_ANTIDIAGONAL], LINE_ANTIDIAGONAL, true);
        along(line_movers & lines[k][LINE_FILE], LINE_FILE, false);
        along(line_movers & lines[k][LINE_RANK], LINE_RANK, false);
    }

    Bitboard ep_h = 0, ep_a = 0;
    en_passant_targets(pawns, ep_h, ep_a);
    out.pawns(bb_pawn_attacks_h<us>(pawns) & (enemies | ep_h), h_step, last_rank);
    out.pawns(bb_pawn_attacks_a<us>(pawns) & (enemies | ep_a), a_step, last_rank);
    const Bitboard single = bb_pawn_push<us>(pawns) & empty;
    if constexpr (quiet) {
        out.pawns(bb_pawn_push<us>(single & third_rank) & empty, 2 * up, last_rank);
        out.pawns(single, up, last_rank);
    } else {
        out.template pawns<true>(single & last_rank, up, last_rank);
    }
    out.piece_moves(u, ~pinned, all, targets);
    if constexpr (quiet) {
        // Castling needs the king and the rook on their squares, whatever the rights say.
        constexpr int e1 = us == WHITE ? 4 : 60;
        constexpr Bitboard corner_a = bb_square(e1 - 4), corner_h = bb_square(e1 + 3);
        constexpr Bitboard queenside_path = bb_square(e1 - 1) | bb_square(e1 - 2) | bb_square(e1 - 3);
        constexpr Bitboard queenside_safe = bb_square(e1 - 1) | bb_square(e1 - 2);
        constexpr Bitboard kingside_path = bb_square(e1 + 1) | bb_square(e1 + 2);
        const Bitboard castling = board.history[board.ply].castling;
        if (castling && k == e1) {
            if ((castling & corner_a) && (u.pieces[ROOK] & corner_a) && !(all & queenside_path) &&
                !(t.attacks & queenside_safe))
                out.add(e1, e1 - 2);
            if ((castling & corner_h) && (u.pieces[ROOK] & corner_h) && !(all & kingside_path) &&
                !(t.attacks & kingside_path))
                out.add(e1, e1 + 2);
        }
    }
    out.targets(k, king_moves & targets);
    return mode == GEN_COUNT ? out.count : static_cast<int>(out.cursor - list);
}

}  // namespace board_detail

template <color us, bool all_moves> inline std::uint8_t movegen_generate(const Board& board, MoveEntry* list) {
    return static_cast<std::uint8_t>(
        board_detail::generate<us, all_moves ? board_detail::GEN_ALL : board_detail::GEN_CAPTURES>(board, list));
}

template <color us> inline int movegen_count(const Board& board) {
    return board_detail::generate<us, board_detail::GEN_COUNT>(board, nullptr);
}

template <piecetype kind> inline void movegen_add_attacks(MoveEntry** cursor, Bitboard pieces, Bitboard blockers, Bitboard mask) {
    static_assert(kind == BISHOP || kind == ROOK || kind == QUEEN);
    for (; pieces; pieces &= pieces - 1) {
        const int s = bb_lowest(pieces);
        Bitboard reach = kind == BISHOP ? bb_bishop_attacks(s, blockers)
                         : kind == ROOK ? bb_rook_attacks(s, blockers)
                                        : bb_queen_attacks(s, blockers);
        for (reach &= mask; reach; reach &= reach - 1) *(*cursor)++ = make_move(s, bb_lowest(reach));
    }
}
