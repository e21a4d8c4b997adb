// SPDX-License-Identifier: GPL-3.0-or-later
// One self-play game: the random opening, the searched moves, the rules and
// the adjudication that end it, and the records of its quiet positions.
#include <cstdlib>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/require.h"
#include "datagen/datagen.h"

namespace {

// Plays one game from start to result and keeps its quiet positions. A random opening is redrawn
// until a short search finds it balanced; then each turn checks the rules, searches, records,
// adjudicates and makes the move. The list of position keys grows with each move made, the current
// position last, because the repetition test reads it. Scores arrive from the side to move's view
// and are turned to White's view for both the records and the adjudicator.
bool side_in_check(const Board& board) {
    const color us = board.side_to_move;
    return (board.sides[us].pieces[KING] & board.sides[opponent(us)].attacks) != 0;
}

// Minor pieces of both sides are added together: a lone bishop or knight gives 1 and a draw, while
// a bishop on each side gives 2 and the game goes on.
bool cannot_mate(const Board& board) {
    int minors = 0;
    for (const Side& side : board.sides) {
        if (side.pieces[PAWN] | side.pieces[ROOK] | side.pieces[QUEEN]) return false;
        minors += bb_count(side.pieces[BISHOP] | side.pieces[KNIGHT]);
    }
    return minors <= 1;
}

bool threefold(const Board& board, const std::vector<std::uint64_t>& keys) {
    const std::uint64_t now = keys.back();
    int seen = 1;
    // A pawn move or capture cannot be undone, so no earlier position can recur beyond the
    // halfmove clock; the key count keeps the index inside the list.
    const std::size_t reach = std::min<std::size_t>(keys.size() - 1, static_cast<std::size_t>(std::max(board.halfmove_clock, 0)));
    // Steps of two keep the same side to move. Knights going out and back twice give a clock of 8
    // and matches at 4 and 8 back, which with the current position makes three.
    for (std::size_t back = 2; back <= reach; back += 2)
        if (keys[keys.size() - 1 - back] == now && ++seen >= 3) return true;
    return false;
}

bool is_legal(Move move, const MoveEntry* list, int count) {
    for (int i = 0; i < count; ++i)
        if (entry_move(list[i]) == move) return true;
    return false;
}

// Quiet: not in check, and the move takes nothing (en passant included).
bool is_quiet(const Board& board, Move move) {
    if (side_in_check(board) || move_victim(board, move) != EMPTY) return false;
    const int from = move_from(move), to = move_to(move);
    // A straight pawn move changes the square number by 8 or 16, a diagonal one by 7 or 9, so a
    // remainder marks a capture even when the target square is empty.
    return !(board.squares[from] == PAWN && (from - to) % 8 != 0);
}

// The clamp keeps the value inside 16 bits: 32500 with Black to move is stored as -32000.
std::int16_t white_score(const Board& board, int score) {
    const int white = board.side_to_move == WHITE ? score : -score;
    return static_cast<std::int16_t>(white < -32000 ? -32000 : white > 32000 ? 32000 : white);
}

NnueResult result_of(DatagenOutcome outcome) {
    return outcome == DATAGEN_WHITE_WON ? NNUE_WHITE_WINS : outcome == DATAGEN_BLACK_WON ? NNUE_BLACK_WINS : NNUE_DRAW;
}

// Random legal plies from the start position until a short search judges
// the position playable; the keys of the positions played are kept.
Board random_opening(const DatagenSearch& search, void* instance, const DatagenOptions& options, DatagenRandom& random,
                     std::vector<std::uint64_t>& keys) {
    for (;;) {
        Board board = parsing_from_fen(START_FEN);
        // Drops the keys of a rejected attempt. The generator is not reset, so the next attempt
        // draws on from where this one stopped.
        keys.assign(1, board.history[board.ply].hash);
        bool playable = true;
        for (int ply = 0; ply < options.random_plies && playable; ++ply) {
            MoveEntry list[MAX_MOVES];
            const int count = movegen_legal(board, list);
            playable = count > 0;
            if (!playable) break;
            makemove_makef(board, entry_move(list[random.next() % static_cast<std::uint64_t>(count)]));
            keys.push_back(board.history[board.ply].hash);
        }
        if (!playable || datagen_rules_outcome(board, keys) != DATAGEN_GOES_ON) continue;
        const DatagenPick judged = search.search(instance, board, options.opening_nodes);
        if (std::abs(judged.score) <= options.opening_max_score) return board;
    }
}

}  // namespace

DatagenOutcome datagen_rules_outcome(const Board& board, const std::vector<std::uint64_t>& keys) {
    MoveEntry list[MAX_MOVES];
    // Having no legal move is tested before the draws, so a mate delivered as the clock reaches
    // 100 still counts as a win.
    if (movegen_legal(board, list) == 0) {
        if (!side_in_check(board)) return DATAGEN_DRAWN;
        return board.side_to_move == WHITE ? DATAGEN_BLACK_WON : DATAGEN_WHITE_WON;
    }
    if (board.halfmove_clock >= 100 || cannot_mate(board) || threefold(board, keys)) return DATAGEN_DRAWN;
    return DATAGEN_GOES_ON;
}

// Using White's view lets a streak run across both players' turns. With the defaults, 1200 for
// White and then -1150 for Black to move make a streak of two; a following 900 sets it back to 0,
// and the eighth in a row ends the game.
DatagenOutcome datagen_adjudicate(DatagenAdjudicator& state, const DatagenOptions& options, color side_to_move, int score,
                                  int ply) {
    const int white = side_to_move == WHITE ? score : -score;
    state.white_winning = white >= options.resign_score ? state.white_winning + 1 : 0;
    state.black_winning = white <= -options.resign_score ? state.black_winning + 1 : 0;
    state.quiet = std::abs(white) <= options.draw_score ? state.quiet + 1 : 0;
    if (state.white_winning >= options.resign_plies) return DATAGEN_WHITE_WON;
    if (state.black_winning >= options.resign_plies) return DATAGEN_BLACK_WON;
    // The quiet streak is also counted before draw_from_ply, so one that is already long enough
    // ends the game as soon as that ply is reached.
    if (ply >= options.draw_from_ply && state.quiet >= options.draw_plies) return DATAGEN_DRAWN;
    return DATAGEN_GOES_ON;
}

// This is SplitMix64: the state advances by a fixed odd step and the result is a scrambled copy of
// it, so the state alone fixes the whole sequence.
std::uint64_t DatagenRandom::next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

DatagenRandom datagen_game_random(std::uint64_t seed, std::uint64_t game) {
    DatagenRandom mixer{seed};
    // Multiplying by an odd constant maps different game numbers to different values modulo 2^64,
    // so no two games of a seed start from the same state.
    DatagenRandom random{mixer.next() ^ (game * 0xD1B54A32D192ED03ull)};
    random.next();
    return random;
}

std::vector<NnueRecord> datagen_play_game(const DatagenSearch& search, void* instance, const DatagenOptions& options,
                                          std::uint64_t game) {
    DatagenRandom random = datagen_game_random(options.seed, game);
    search.new_game(instance);
    std::vector<std::uint64_t> keys;
    Board board = random_opening(search, instance, options, random, keys);
    std::vector<NnueRecord> records;
    DatagenAdjudicator adjudicator;
    DatagenOutcome outcome = DATAGEN_GOES_ON;
    for (int ply = options.random_plies; outcome == DATAGEN_GOES_ON; ++ply) {
        outcome = datagen_rules_outcome(board, keys);
        if (outcome != DATAGEN_GOES_ON) break;
        // Checked after the rules, so a mate on the very last ply keeps its winner.
        if (ply >= options.max_plies) {
            outcome = DATAGEN_DRAWN;
            break;
        }
        const DatagenPick pick = search.search(instance, board, options.nodes);
        MoveEntry list[MAX_MOVES];
        const int count = movegen_legal(board, list);
        require(is_legal(pick.move, list, count), "datagen: the search answered a move that is not legal\n");
        // Packed before the move is made, since the score belongs to this position. The result is
        // not known yet; the loop at the end writes it into each record.
        if (is_quiet(board, pick.move))
            records.push_back(nnue_record_pack(board, white_score(board, pick.score), NNUE_DRAW, ply));
        // Must come before makemove_makef, which changes whose turn it is and so the sign the
        // score needs.
        outcome = datagen_adjudicate(adjudicator, options, board.side_to_move, pick.score, ply);
        makemove_makef(board, pick.move);
        keys.push_back(board.history[board.ply].hash);
    }
    for (NnueRecord& record : records) nnue_record_set_result(record, result_of(outcome));
    return records;
}
