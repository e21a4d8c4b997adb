// SPDX-License-Identifier: GPL-3.0-or-later
// FEN reading and writing, the board diagram and the square text.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/notation.h"
#include "board/output.h"
#include "board/piece_values.h"
#include "board/position.h"
#include "board/require.h"
#include "board/tables.h"
#include "board/types.h"

namespace {

// Finds the piece type as the letter's index in PIECE_LETTERS and takes the colour from its case.
// The caller's owner is written only on a match, so it keeps its old value when EMPTY comes back.
piecetype piece_from_letter(char letter, color& owner) {
    // strchr also matches the terminating zero, so a zero letter is turned away first. Setting bit
    // 0x20 folds capitals to lower case and leaves digits as they are.
    const char* found = letter ? std::strchr(PIECE_LETTERS, letter | 0x20) : nullptr;
    if (!found) return EMPTY;
    owner = (letter >= 'a') ? BLACK : WHITE;
    return static_cast<piecetype>(found - PIECE_LETTERS);
}

// The piece-square sum of one side; make and take-back keep it current after.
std::int16_t psqt_sum(const Side& side, const std::int8_t (&table)[6][64]) {
    // The total is kept in 32 bits and narrowed once at the end. Each b &= b - 1 drops the lowest
    // set bit, so the inner loop runs once per piece.
    std::int32_t sum = 0;
    for (int piece = KING; piece <= PAWN; ++piece)
        for (Bitboard b = side.pieces[piece]; b; b &= b - 1) sum += table[piece][bb_lowest(b)];
    return static_cast<std::int16_t>(sum);
}

// Builds the key from scratch by XOR, so the order of the terms does not matter. The castling and
// en passant fields of the current ply must be final before the call.
std::uint64_t compute_hash(const Board& board) {
    std::uint64_t hash = 0;
    for (int c = WHITE; c <= BLACK; ++c)
        for (int p = KING; p <= PAWN; ++p)
            for (Bitboard b = board.sides[c].pieces[p]; b; b &= b - 1)
                hash ^= hashes[hash_piece_index(static_cast<color>(c), static_cast<piecetype>(p), bb_lowest(b))];
    if (board.side_to_move == BLACK) hash ^= hashes[HASH_BLACK_TO_MOVE];
    const PlyState& state = board.history[board.ply];
    for (Bitboard b = state.castling; b; b &= b - 1) hash ^= castling_keys[bb_lowest(b)];
    // en_passant_square leaves this field zero unless a pawn attacks the square, so a FEN that
    // names a square no pawn attacks hashes the same as one with '-'.
    if (state.en_passant) hash ^= hashes[hash_square_index(bb_lowest(state.en_passant))];
    return hash;
}

// Positions the rules core cannot survive are refused: each side has one
// king, at most 16 men, at most 8 pawns, and no more promoted pieces than
// missing pawns (which also keeps every attack list within its room).
void require_reachable_material(const Board& board) {
    for (int c = WHITE; c <= BLACK; ++c) {
        const Side& side = board.sides[c];
        require(bb_count(side.pieces[KING]) == 1, "FEN does not have exactly one king per side\n");
    }
    for (int c = WHITE; c <= BLACK; ++c) {
        const Side& side = board.sides[c];
        int men = 0;
        for (int p = KING; p <= PAWN; ++p) men += bb_count(side.pieces[p]);
        require(men <= 16, "FEN has more than 16 pieces for one side\n");
        const int pawns = bb_count(side.pieces[PAWN]);
        require(pawns <= 8, "FEN has more than 8 pawns for one side\n");
        // Counts the pieces beyond the starting number, never below zero, so a missing rook cannot
        // offset a surplus queen.
        auto extra = [&](piecetype p, int usual) {
            return bb_count(side.pieces[p]) > usual ? bb_count(side.pieces[p]) - usual : 0;
        };
        const int promoted = extra(QUEEN, 1) + extra(ROOK, 2) + extra(BISHOP, 2) + extra(KNIGHT, 2);
        // With 6 pawns left two promotions are possible: three queens give 2 and pass, while three
        // queens and three knights give 3 and are refused.
        require(promoted <= 8 - pawns, "FEN has more promoted pieces than missing pawns for one side\n");
    }
}

// The en passant square counts only when a pawn of the side to move attacks
// it and the pawn that made the double push stands behind it, with the
// square and the one the pawn came from empty.
Bitboard en_passant_square(const Board& board, const char* field) {
    const int square = parsing_square_from_uci(field);
    if (square < 0 || square > 63) return 0;
    const color us = board.side_to_move, them = opponent(us);
    // The step is in the direction the side to move advances. For White and e6 (44), the black
    // pawn must stand on e5 (36), and e6 and e7 (52) must be empty.
    const int up = us == WHITE ? 8 : -8;
    // Rank index 5 is the sixth rank and 2 the third. This test also keeps square - up and square
    // + up on the board for the lookups below.
    if (square / 8 != (us == WHITE ? 5 : 2)) return 0;
    const Bitboard all = board.sides[WHITE].occupied | board.sides[BLACK].occupied;
    if (!(board.sides[them].pieces[PAWN] & bb_square(square - up))) return 0;
    if (all & (bb_square(square) | bb_square(square + up))) return 0;
    const Side& side = board.sides[us];
    if (!((side.attack_list[1].targets | side.attack_list[2].targets) & bb_square(square))) return 0;
    return bb_square(square);
}

// The castling field runs to its end or to the first '-'. Its letters are
// K, Q, k, q, and the rook files: in standard chess only those of the
// corners (H and A mean K and Q), in Chess960 all of A-H and a-h.
bool is_castling_symbol(char c, bool chess960) {
    // strchr would accept a zero character as well, but the caller's loop stops before the
    // terminator.
    if (std::strchr("KQkq", c)) return true;
    if (std::strchr("AHah", c)) return true;
    return chess960 && ((c >= 'A' && c <= 'H') || (c >= 'a' && c <= 'h'));
}

// Runs before either castling decoder, which both rely on it: the standard switch has no default
// case, and the Chess960 code uses the letter as a file index.
void require_castling_symbols(const char* field, bool chess960) {
    for (const char* c = field; *c && *c != '-'; ++c)
        require(is_castling_symbol(*c, chess960), "FEN unknown symbol(s): %s\n", field);
}

// Standard chess: each letter stands for its corner, whatever stands there.
Bitboard standard_castling(const char* field) {
    // A right is stored as the square of its rook. Bits are ORed in, so a repeated letter changes
    // nothing.
    Bitboard rights = 0;
    for (const char* c = field; *c && *c != '-'; ++c) {
        switch (*c) {
            case 'K':
            case 'H': rights |= bb_square(7); break;
            case 'Q':
            case 'A': rights |= bb_square(0); break;
            case 'k':
            case 'h': rights |= bb_square(63); break;
            case 'q':
            case 'a': rights |= bb_square(56); break;
        }
    }
    return rights;
}

// Chess960, in the KQkq, Shredder and X-FEN forms alike: K and Q name the
// outermost rook on that side of the king, a file letter the rook on that
// file. The king must stand on its back rank with the rook beside it on
// the rank, and a side has at most one right on each side of its king.
Bitboard chess960_castling(const Board& board, const char* field) {
    Bitboard rights = 0;
    for (const char* c = field; *c && *c != '-'; ++c) {
        const bool white = *c >= 'A' && *c <= 'Z';
        const Side& side = board.sides[white ? WHITE : BLACK];
        const Bitboard back_rank = white ? BB_RANKS[0] : BB_RANKS[7];
        // Empty when the king is off its back rank; rook then stays 0 and the field is refused
        // below.
        const Bitboard king = side.pieces[KING] & back_rank;
        const Bitboard rooks = side.pieces[ROOK] & back_rank;
        Bitboard rook = 0;
        if (king) {
            const int k = bb_lowest(king);
            // With the king on e1 (4), king_side keeps rooks on squares above 4 and queen_side
            // those on 0 to 3. With the king on h8 (63) the shift leaves 0, subtracting 1 sets all
            // bits, and the complement makes king_side empty, as it should be.
            const Bitboard king_side = rooks & ~((bb_square(k) << 1) - 1), queen_side = rooks & (bb_square(k) - 1);
            const char letter = static_cast<char>(*c | 0x20);
            // Higher squares lie nearer the h-file, so the highest bit is the outermost rook on
            // the king side, and the lowest bit the outermost on the queen side.
            if (letter == 'k') rook = king_side ? bb_square(bb_highest(king_side)) : 0;
            else if (letter == 'q')
                rook = queen_side ? bb_square(bb_lowest(queen_side)) : 0;
            else
                rook = rooks & BB_FILES[letter - 'a'];
            if (rook) {
                const Bitboard same_side = (rook & king_side) ? king_side : queen_side;
                // Naming the same rook twice, as K and H with a rook on h1, passes because that
                // rook is masked out. With the king on e1 and rooks on f1 and h1, "HF" is refused.
                require(!(rights & same_side & ~rook), "FEN castling field %s: two rooks on one side of the king\n", field);
            }
        }
        require(rook != 0, "FEN castling field %s: no king and rook for '%c'\n", field, *c);
        rights |= rook;
    }
    return rights;
}

}  // namespace

bool is_chess960_enabled = false;

int parsing_square_from_uci(const char* text) {
    // The first character is tested before the second, so an empty string is never read past its
    // terminator.
    require(text[0] != '\0' && text[1] != '\0', "illegal uci square: %s", text);
    const int file = (text[0] >= 'a' && text[0] <= 'h') ? text[0] - 'a' : 8;
    const int rank = (text[1] >= '1' && text[1] <= '8') ? text[1] - '1' : 8;
    // Squares count from a1 = 0 along the ranks: e3 is 4 + 8 * 2 = 20.
    return file + 8 * rank;
}

Board parsing_from_fen(const char* fen) {
    // strtok_r writes zeros into the text it splits, so it works on a copy and the caller's string
    // stays intact. Text beyond 263 characters is cut off.
    char buffer[264];
    std::snprintf(buffer, sizeof buffer, "%s", fen);
    char* fields[6];
    int count = 0;
    char* rest = nullptr;
    // Fields after the sixth are ignored, and a run of spaces counts as one separator.
    for (char* field = strtok_r(buffer, " ", &rest); field && count < 6; field = strtok_r(nullptr, " ", &rest))
        fields[count++] = field;
    require(count >= 4, "FEN was not comprised of at least 4 parts: '%s'\n", fen);
    return parsing_from_fen_parts(fields, count);
}

// Splits fields[0] in place, so the caller must pass writable text. The first four fields are
// required; the full-move number, if given, is not used.
Board parsing_from_fen_parts(char** fields, int count) {
    require(count >= 4, "FEN was not comprised of at least 4 parts\n");

    char* ranks[8];
    int rank_count = 0;
    char* rest = nullptr;
    for (char* rank = strtok_r(fields[0], "/", &rest); rank; rank = strtok_r(nullptr, "/", &rest)) {
        // Counting goes on past eight while storing stops, so a ninth rank is reported below
        // instead of overrunning the array.
        if (rank_count < 8) ranks[rank_count] = rank;
        ++rank_count;
    }
    require(rank_count == 8, "FEN board was not comprised of 8 ranks: '%s'\n", fields[0]);

    Board board;
    // Zeroing also sets ply to 0, which makes history[0] the current state, and leaves the
    // halfmove clock at 0 when the FEN has none.
    std::memset(&board, 0, sizeof board);
    for (piecetype& square : board.squares) square = EMPTY;

    for (int i = 0; i < 8; ++i) {
        // FEN lists the eighth rank first, so i = 0 fills rank index 7.
        const int rank = 7 - i;
        const std::size_t length = std::strlen(ranks[i]);
        require(length >= 1 && length <= 8, "FEN rank could not be parsed\n");
        int file = 0;
        for (const char* c = ranks[i]; *c; ++c) {
            color owner = WHITE;
            const piecetype piece = piece_from_letter(*c, owner);
            if (piece != EMPTY) {
                // Without this check a piece after a full rank, as in "8p", would land on the next
                // rank's first square.
                require(file < 8, "FEN rank could not be parsed\n");
                const int square = 8 * rank + file;
                board.sides[owner].pieces[piece] |= bb_square(square);
                board.squares[square] = piece;
                ++file;
            } else if (*c >= '1' && *c <= '8') {
                file += *c - '0';
            } else {
                require(false, "FEN unknown symbol: %c\n", *c);
            }
        }
    }

    const char side = fields[1][0];
    require(side == 'w' || side == 'b', "FEN unknown symbol: %s\n", fields[1]);
    board.side_to_move = side == 'w' ? WHITE : BLACK;
    board.root_color = board.side_to_move;

    PlyState& state = board.history[0];
    // The board keeps its own copy of the setting, and parsing_to_fen chooses its castling letters
    // by that copy.
    board.chess960 = is_chess960_enabled;
    require_castling_symbols(fields[2], board.chess960);
    // Standard rights depend on the field alone. The Chess960 decoder needs the placed kings and
    // rooks, so it waits until the material has been checked.
    if (!board.chess960) state.castling = standard_castling(fields[2]);

    // Only the low 8 bits are kept, so 300 becomes 44. Text that does not start with a number
    // gives 0.
    if (count >= 5 && fields[4][0] != '-')
        board.halfmove_clock = static_cast<int>(static_cast<unsigned long long>(std::strtoll(fields[4], nullptr, 10)) & 0xFF);

    // Must come before makemove_genmaps, because the material limits keep the attack lists within
    // their room.
    require_reachable_material(board);
    if (board.chess960) state.castling = chess960_castling(board, fields[2]);
    // The occupied sets and attack lists are still zero from the memset here, and
    // en_passant_square reads both, so this call must precede it.
    makemove_genmaps(board);

    if (fields[3][0] != '-') state.en_passant = en_passant_square(board, fields[3]);
    // Comes after castling and en passant are settled, since both go into the key.
    state.hash = compute_hash(board);

    for (int c = WHITE; c <= BLACK; ++c) {
        Side& s = board.sides[c];
        std::int32_t phase = 0, material = 0;
        // Starts at QUEEN, so the king adds nothing to phase or material.
        for (int p = QUEEN; p <= PAWN; ++p) {
            phase += EVAL_PHASE[p] * bb_count(s.pieces[p]);
            material += EVAL_PIECE[p] * bb_count(s.pieces[p]);
        }
        s.phase = static_cast<std::uint8_t>(phase);
        s.material = static_cast<std::int16_t>(material);
    }
    // Each colour has its own tables, so psqt_sum indexes them by the plain square without
    // mirroring.
    board.sides[WHITE].psqt_mg = psqt_sum(board.sides[WHITE], WHITE_MG_PIECETABLE);
    board.sides[BLACK].psqt_mg = psqt_sum(board.sides[BLACK], BLACK_MG_PIECETABLE);
    board.sides[WHITE].psqt_eg = psqt_sum(board.sides[WHITE], WHITE_EG_PIECETABLE);
    board.sides[BLACK].psqt_eg = psqt_sum(board.sides[BLACK], BLACK_EG_PIECETABLE);
    return board;
}

// Writes five fields, without a full-move number, and does not check the buffer's size. The board
// takes up to 71 characters; side, castling and en passant bring that to 81 with four castling
// letters, and the clock and terminator follow.
void parsing_to_fen(const Board& board, char* buffer) {
    char* out = buffer;
    for (int rank = 7; rank >= 0; --rank) {
        int run = 0;
        for (int file = 0; file < 8; ++file) {
            const int square = 8 * rank + file;
            const piecetype piece = board.squares[square];
            if (piece == EMPTY) {
                ++run;
                continue;
            }
            // A run of empty squares is written before the piece that ends it, or after the loop
            // at the end of the rank: a lone black pawn on the e-file gives "4p3".
            if (run) *out++ = static_cast<char>('0' + run);
            run = 0;
            // The squares array holds only the type, so the colour comes from the occupied set.
            // Subtracting 32 turns a lower-case ASCII letter into its capital.
            const bool white = board.sides[WHITE].occupied & bb_square(square);
            *out++ = white ? static_cast<char>(PIECE_LETTERS[piece] - 32) : PIECE_LETTERS[piece];
        }
        if (run) *out++ = static_cast<char>('0' + run);
        if (rank) *out++ = '/';
    }
    *out++ = ' ';
    *out++ = board.side_to_move == WHITE ? 'w' : 'b';
    *out++ = ' ';
    const PlyState& state = board.history[board.ply];
    // With no rights both branches below write nothing, so the '-' stands alone.
    if (!state.castling) *out++ = '-';
    if (board.chess960) {
        // Shredder letters, the rook files, king side first: HAha.
        for (int square = 7; square >= 0; --square)
            if (state.castling & bb_square(square)) *out++ = static_cast<char>('A' + square);
        for (int square = 63; square >= 56; --square)
            if (state.castling & bb_square(square)) *out++ = static_cast<char>('a' + square - 56);
    } else {
        if (state.castling & bb_square(7)) *out++ = 'K';
        if (state.castling & bb_square(0)) *out++ = 'Q';
        if (state.castling & bb_square(63)) *out++ = 'k';
        if (state.castling & bb_square(56)) *out++ = 'q';
    }
    *out++ = ' ';
    if (state.en_passant) {
        const int square = bb_lowest(state.en_passant);
        *out++ = static_cast<char>('a' + square % 8);
        *out++ = static_cast<char>('1' + square / 8);
    } else {
        *out++ = '-';
    }
    // sprintf also adds the terminating zero, which the character writes above do not.
    std::sprintf(out, " %d", board.halfmove_clock);
}

void parsing_printboard(const Board& board) {
    OutputLock output;  // the diagram leaves whole, and at once
    std::printf("  -----------------\n");
    for (int rank = 7; rank >= 0; --rank) {
        std::printf("%d| ", rank + 1);
        for (int file = 0; file < 8; ++file) {
            const int square = 8 * rank + file;
            const piecetype piece = board.squares[square];
            char shown;
            if (piece != EMPTY) {
                const bool white = board.sides[WHITE].occupied & bb_square(square);
                shown = white ? static_cast<char>(PIECE_LETTERS[piece] - 32) : PIECE_LETTERS[piece];
            } else {
                shown = (rank + file) % 2 == 0 ? '+' : ' ';  // a1 is dark
            }
            std::printf("%c ", shown);
        }
        std::printf("|\n");
    }
    std::printf("  -----------------\n");
    std::printf("   A B C D E F G H\n");
    const PlyState& state = board.history[board.ply];
    std::printf("\nhash: %llu", static_cast<unsigned long long>(state.hash));
    if (state.en_passant) {
        const int square = bb_lowest(state.en_passant);
        std::printf("\nen passant: %c%c", 'a' + square % 8, '1' + square / 8);
    }
    char fen[128];
    parsing_to_fen(board, fen);
    std::printf("\nfen: %s\n", fen);
    // The flush happens while the output lock is still held; the lock is released only when the
    // function returns.
    std::fflush(stdout);
}
