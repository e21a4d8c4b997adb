// SPDX-License-Identifier: GPL-3.0-or-later
// Move text, the legality check and the run-time-coloured make.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/require.h"
#include "board/types.h"

// Converts moves between UCI text and the packed Move, and checks, makes or takes back a move for
// a side known only at run time. Parsed text gives just the from square, the to square and the
// promotion; parsing_move_in_position then adds the castling flag where a Chess960 position calls
// for it, so it belongs before a comparison with the generated list or a make. Two checks differ
// in depth: parsing_is_valid_move searches the full legal list, while makemove_is_sound only tests
// that the move fits the pieces on the board.
Move parsing_move_from_uci(const char* text) {
    const std::size_t length = std::strlen(text);
    // Must come first: the board check below reads text[0] to text[3].
    require(length >= 4, "illegal uci move: %s", text);
    // A file or rank off the board would spill into a neighbouring square or
    // into the other fields of the move.
    auto on_board = [](const char* square) {
        return square[0] >= 'a' && square[0] <= 'h' && square[1] >= '1' && square[1] <= '8';
    };
    require(on_board(text) && on_board(text + 2), "illegal uci move: %s", text);
    const int from = parsing_square_from_uci(text);
    const int to = parsing_square_from_uci(text + 2);
    int promotion = 0;
    if (length == 5) {
        // GUIs write the promotion letter in either case
        switch (std::tolower(static_cast<unsigned char>(text[4]))) {
            case 'q': promotion = QUEEN; break;
            case 'r': promotion = ROOK; break;
            case 'b': promotion = BISHOP; break;
            case 'n': promotion = KNIGHT; break;
            case 'k': promotion = 0; break;
            default: require(false, "illegal uci move: %s", text);  // no piece a pawn can become
        }
    }
    return make_move(from, to, promotion);
}

// Compares whole moves, flags included, so a Chess960 castling move matches only with
// MOVE_CASTLING set.
bool parsing_is_valid_move(const Board& board, Move move) {
    MoveEntry list[MAX_MOVES];
    const int count = movegen_legal(board, list);
    for (int i = 0; i < count; ++i)
        if (entry_move(list[i]) == move) return true;
    return false;
}

// The buffer needs room for six characters: two squares, a promotion letter and the terminator.
// Squares count from a1 = 0 along the ranks, so 28 gives 28 % 8 = 4, 'e', and 28 / 8 = 3, '4'.
void parsing_move_to_text(Move move, char* text) {
    text[0] = static_cast<char>('a' + move_from(move) % 8);
    text[1] = static_cast<char>('1' + move_from(move) / 8);
    text[2] = static_cast<char>('a' + move_to(move) % 8);
    text[3] = static_cast<char>('1' + move_to(move) / 8);
    const int promotion = move_promotion(move);
    int length = 4;
    // Codes 6 and 7 name no piece and never belong to a legal move: no letter.
    if (promotion >= 1 && promotion <= 5) text[length++] = PIECE_LETTERS[promotion];
    text[length] = 0;
}

void parsing_printmove(Move move) {
    char text[8];
    parsing_move_to_text(move, text);
    std::fputs(text, stdout);
}

// Expects the board before the move is made, since both piece letters are read from it.
void parsing_printmove_extra(const Board& board, MoveEntry entry) {
    const Move move = entry_move(entry);
    parsing_printmove(move);
    const piecetype moving = board.squares[move_from(move)];
    std::printf(" %c", moving == EMPTY ? '-' : PIECE_LETTERS[moving]);
    std::printf(" [value = %d]", entry_score(entry));
    const piecetype target = board.squares[move_to(move)];
    // A flagged castling move ends on its own rook, which is no capture. En passant shows no
    // capture either, as its target square is empty.
    if (target != EMPTY && !(move & MOVE_CASTLING)) std::printf(" [capture = %c]", PIECE_LETTERS[target]);
}

Move parsing_move_in_position(const Board& board, Move move) {
    if (!board.chess960 || move_promotion(move) != 0) return move;
    const Side& own = board.sides[board.side_to_move];
    // A king moving onto its own rook can only mean castling, so f1h1 with those pieces there gets
    // the flag.
    if ((own.pieces[KING] & bb_square(move_from(move))) && (own.pieces[ROOK] & bb_square(move_to(move))))
        return static_cast<Move>(move | MOVE_CASTLING);
    return move;
}

void makemove_makef(Board& board, Move move) {
    require(move != NO_MOVE, "invalid move");
    with_side_to_move(board, [&]<color us>() { makemove_make<us>(board, move); });
}

// After a make the side to move is the opponent of the side that moved, hence them as the template
// argument.
void makemove_takebackf(Board& board, Move move) {
    with_side_to_move(board, [&]<color them>() { makemove_takeback<them>(board, move); });
}

namespace {

// King and rook on one back rank, and nothing else where they land.
bool is_sound_castling(const Board& board, Move move) {
    const color us = board.side_to_move;
    const Side& own = board.sides[us];
    const int king = move_from(move), rook = move_to(move);
    const Bitboard back_rank = us == WHITE ? BB_RANKS[0] : BB_RANKS[7];
    if (!board.chess960 || move_promotion(move) != 0) return false;
    if (!(own.pieces[KING] & back_rank & bb_square(king)) || !(own.pieces[ROOK] & back_rank & bb_square(rook))) return false;
    const int back = us == WHITE ? 0 : 56;
    const bool king_side = rook > king;
    // White castling king side lands on 6 and 5 (g1, f1), queen side on 2 and 3 (c1, d1); Black
    // adds 56.
    const Bitboard landing = bb_square(back + (king_side ? 6 : 2)) | bb_square(back + (king_side ? 5 : 3));
    // King and rook are taken out because either may land on the other's square or stay where it
    // is.
    const Bitboard others = (board.sides[WHITE].occupied | board.sides[BLACK].occupied) & ~bb_square(king) & ~bb_square(rook);
    return !(landing & others);
}

}  // namespace

bool makemove_is_sound(const Board& board, Move move) {
    // Has to precede the tests below, which refuse a move onto an own piece, as flagged castling
    // is.
    if (move & MOVE_CASTLING) return is_sound_castling(board, move);
    const color us = board.side_to_move;
    const Side& own = board.sides[us];
    const int from = move_from(move), to = move_to(move), promotion = move_promotion(move);
    const Bitboard kings = board.sides[WHITE].pieces[KING] | board.sides[BLACK].pieces[KING];
    if (!(own.occupied & bb_square(from)) || from == to) return false;
    // Refuses the enemy king as a target too, matching the generator, which never captures a king.
    if ((own.occupied | kings) & bb_square(to)) return false;
    const piecetype moving = board.squares[from];
    if (promotion > KNIGHT || (promotion != 0 && moving != PAWN)) return false;
    // A pawn's double step over an occupied square would record an en passant
    // square under that piece, and a capture there would remove it.
    if (moving == PAWN && (to - from == 16 || from - to == 16)) {
        const Bitboard all = board.sides[WHITE].occupied | board.sides[BLACK].occupied;
        // The midpoint is the square jumped over: e2 to e4 is (12 + 28) / 2 = 20, e3.
        if (all & bb_square((from + to) / 2)) return false;
    }
    if (moving == KING) {
        const Move kingside = us == WHITE ? MOVE_WHITE_KINGSIDE : MOVE_BLACK_KINGSIDE;
        const Move queenside = us == WHITE ? MOVE_WHITE_QUEENSIDE : MOVE_BLACK_QUEENSIDE;
        // Standard castling carries no flag and is known by its exact king move. From e1 = 4 the
        // rook goes from 7 to 5 or from 0 to 3, so it must stand in its corner and find its
        // landing square empty.
        if (move == kingside || move == queenside) {
            const int corner = move == kingside ? from + 3 : from - 4;
            const int rook_to = move == kingside ? from + 1 : from - 1;
            const Bitboard all = board.sides[WHITE].occupied | board.sides[BLACK].occupied;
            if (!(own.pieces[ROOK] & bb_square(corner)) || (all & bb_square(rook_to))) return false;
        }
    }
    return true;
}
