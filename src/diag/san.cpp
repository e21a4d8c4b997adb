// SPDX-License-Identifier: GPL-3.0-or-later
// Standard Algebraic Notation as EPD files give their best moves.
#include <cstdlib>
#include <cstring>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/require.h"
#include "board/types.h"
#include "diag/diag.h"

namespace {

constexpr std::size_t SAN_MAX_LENGTH = 8;  // texts of this length or more are refused

bool is_file_letter(char c) { return c >= 'a' && c <= 'h'; }
bool is_rank_digit(char c) { return c >= '1' && c <= '8'; }

// A square written as file letter then rank digit, or -1 for anything else,
// so a malformed text never becomes a table index.
int square_from_text(const char* text) {
    if (!is_file_letter(text[0]) || !is_rank_digit(text[1])) return -1;
    return (text[0] - 'a') + 8 * (text[1] - '1');
}

piecetype piece_from_letter(char c) {
    switch (c) {
        case 'K': return KING;
        case 'Q': return QUEEN;
        case 'R': return ROOK;
        case 'B': return BISHOP;
        case 'N': return KNIGHT;
        case 'P': return PAWN;
        default: return EMPTY;
    }
}

// Promotion code of the letter after '=': a piece type, 0 for the king and
// 6 (never legal) for anything else.
int promotion_from_letter(char c) {
    switch (c) {
        case 'Q': return QUEEN;
        case 'R': return ROOK;
        case 'B': return BISHOP;
        case 'N': return KNIGHT;
        case 'P': return PAWN;
        case 'K': return 0;
        default: return EMPTY;
    }
}

bool is_castling_text(const char* san, const char* letters) { return std::strncmp(san, letters, std::strlen(letters)) == 0; }

Move castling_move(const Board& board, bool queen_side) {
    if (board.chess960) {
        // King takes rook: the generated castling move on that side, if any.
        MoveEntry list[MAX_MOVES];
        const int count = movegen_legal(board, list);
        for (int i = 0; i < count; ++i) {
            const Move move = entry_move(list[i]);
            if ((move & MOVE_CASTLING) && (move_to(move) < move_from(move)) == queen_side) return move;
        }
        return NO_MOVE;
    }
    int king = board.side_to_move == WHITE ? 4 : 60;
    return make_move(king, queen_side ? king - 2 : king + 2);
}

struct SanText {
    piecetype piece = PAWN;
    bool capture = false;
    int promotion = 0;
    char squares[SAN_MAX_LENGTH] = {};  // the file letters and rank digits in order
    std::size_t square_chars = 0;
};

SanText scan_san(const char* san) {
    SanText text;
    const char* p = san;
    piecetype named = piece_from_letter(*p);
    if (named != EMPTY) {
        text.piece = named;
        ++p;
    }
    bool promotion_letter_seen = false;
    for (; *p != '\0'; ++p) {
        char c = *p;
        if (is_file_letter(c) || is_rank_digit(c)) {
            text.squares[text.square_chars++] = c;  // fits: the whole text is shorter than the buffer
        } else if (c == 'x') {
            text.capture = true;
        } else if (c == '=') {
            text.promotion = promotion_from_letter(p[1]);
            break;
        } else if (text.piece == PAWN && !promotion_letter_seen && text.square_chars >= 2 && promotion_from_letter(c) != EMPTY &&
                   c != 'K' && c != 'P') {
            // a promotion written without '=' ("e8Q")
            text.promotion = promotion_from_letter(c);
            promotion_letter_seen = true;
        }
        // check and mate signs, annotations, the EPD terminator and line ends are skipped
    }
    return text;
}

// Which of the legal moves to the target the text names: moves of its piece
// type, from a square the disambiguation allows, with its promotion. A king
// only steps (castling is written O-O); a pawn captures when the text says
// so or names another file than the target's, otherwise it pushes.
bool matches(const Board& board, Move move, const SanText& text, int target, Bitboard origins) {
    int from = move_from(move);
    if (move_to(move) != target || move_promotion(move) != text.promotion) return false;
    if (!(origins & bb_square(from))) return false;
    if (board.squares[from] != text.piece) return false;
    int file_distance = std::abs(from % 8 - target % 8);
    if (text.piece == KING) return file_distance <= 1;
    if (text.piece == PAWN) {
        bool capture = text.capture || !(origins & BB_FILES[target % 8]);
        return capture ? file_distance == 1 : file_distance == 0;
    }
    return true;
}

// Among several pieces that reach the target the lowest square is taken, but
// only one whose move is legal: a pinned piece gives way to the other.
Move find_origin(const Board& board, const SanText& text, int target, Bitboard origins) {
    MoveEntry list[MAX_MOVES];
    const std::uint8_t count = movegen_legal(board, list);
    Move best = NO_MOVE;
    for (int i = 0; i < count; ++i) {
        Move move = entry_move(list[i]);
        if (!matches(board, move, text, target, origins)) continue;
        if (best == NO_MOVE || move_from(move) < move_from(best)) best = move;
    }
    return best;
}

}  // namespace

Move parsing_move_from_san(const Board& board, const char* san) {
    if (is_castling_text(san, "O-O-O") || is_castling_text(san, "0-0-0")) return castling_move(board, true);
    if (is_castling_text(san, "O-O") || is_castling_text(san, "0-0")) return castling_move(board, false);
    require(std::strlen(san) < SAN_MAX_LENGTH, "san parse error: move string was too long");

    SanText text = scan_san(san);
    require(text.square_chars <= 4, "san parse error\n");
    require(text.square_chars >= 2, "illegal uci square: %s", text.squares);

    Move move;
    if (text.square_chars == 4) {
        int from = square_from_text(text.squares);
        int to = square_from_text(text.squares + 2);
        require(from >= 0 && to >= 0, "san parse error\n");
        move = make_move(from, to, text.promotion);
    } else {
        int target = square_from_text(text.squares + text.square_chars - 2);
        require(target >= 0, "san parse error\n");
        Bitboard origins = ~0ull;
        if (text.square_chars == 3) {
            char hint = text.squares[0];
            origins = is_rank_digit(hint) ? BB_RANKS[hint - '1'] : BB_FILES[hint - 'a'];
        }
        move = find_origin(board, text, target, origins);
        require(move != NO_MOVE, "san parse error\n");
    }
    require(parsing_is_valid_move(board, move), "san parse error\n");
    return move;
}
