// SPDX-License-Identifier: GPL-3.0-or-later
// Static evaluation, its weight tables and the evaluation report.
#pragma once

#include <cstdint>

#include "board/types.h"

// ---- weight tables (piece values and piece-square tables: board/piece_values.h) ----
// Constants in the header, so that the evaluation's loops over one piece kind
// fold them into their arithmetic.
inline constexpr std::int16_t ACTIVITYVALUE[6] = {2, 1, 2, 4, 4, 3};

// [attacker][victim]; the king column is never read.
inline constexpr std::int16_t THREAT_TABLE[6][6] = {
    {0, 0, 2, 3, 3, 4},     {0, 0, 10, 6, 6, 4},    {0, 24, 0, 6, 6, 4},
    {0, 26, 24, 12, 12, 4}, {0, 26, 24, 12, 12, 4}, {0, 28, 26, 24, 24, 0},
};

// Centipawns per unit of a term's raw quantity, midgame and endgame; the
// evaluation and its report both read them from here. Material and threats
// count one to one, activity one half (midgame and endgame alike).
struct EvalWeight {
    std::int32_t mg;
    std::int32_t eg;
};
struct EvalWeights {
    EvalWeight protected_pawn{2, 2};
    EvalWeight passed_pawn{12, 16};
    EvalWeight doubled_pawn{-8, -8};
    EvalWeight isolated_pawn{-8, -12};
    EvalWeight backward_pawn{-8, -12};
    EvalWeight bishop_pair{20, 50};
    EvalWeight rook_pair{0, -25};
};
inline constexpr EvalWeights EVAL_WEIGHTS{};

// ---- evaluation ----
#include <atomic>

// The draw score's contempt in centipawns (-250..250); the search scales it by
// the game phase. Written by the command thread between searches.
extern std::atomic<std::int16_t> configured_contempt;

// Validates and stores the "Contempt" option; out-of-range values end the
// program.
void eval_set_contempt_factor(std::int32_t value);

// The material term: the difference of the two material sums, replaced in a
// few drawish configurations (a lone minor piece, two knights, rook against
// minor, ...) by a small value or, for a lone pawn, reduced.
std::int16_t adjust_for_drawish_endgames(std::int16_t white_material, std::int16_t black_material, std::int16_t difference);

// The raw per-colour quantities behind the evaluation: unit sums for activity
// and threats, plain counts for the pawn terms, the king terms as scores.
struct EvalSideTerms {
    std::int32_t activity;         // weighted empty squares attacked
    std::int32_t threats;          // weighted enemy pieces attacked
    std::int32_t shelter;          // shield pawns + adjacent minor pieces + corner
    std::int32_t king_shield;      // score of the shelter, midgame only
    std::int32_t king_penalty;     // danger squared, or minus half the safety margin
    std::int32_t king_open;        // 0, -10 or -20 for pawns in front of the king
    std::int32_t protected_pawns;  // pawns defended by a pawn
    std::int32_t passed_pawns;     // passers, protected ones counted twice
    std::int32_t doubled_pawns;    // pawns sharing their file with another own pawn
    std::int32_t isolated_pawns;   // pawns without own pawns on the adjacent files
    std::int32_t backward_pawns;   // pawns whose stop square an enemy pawn holds, unsupported from behind
    bool bishop_pair;
    bool rook_pair;
};

struct EvalBreakdown {
    EvalSideTerms sides[2];  // by colour
    std::int16_t material;   // the material term, drawish configurations adjusted
    std::int16_t mg;         // midgame total, White minus Black
    std::int16_t eg;         // endgame total, White minus Black
    std::uint8_t phase;      // 24 in the starting position, not capped
    std::int16_t score;      // the tapered score from White's side
};

// The pawn terms of one colour, which depend on both sides' pawns alone.
struct EvalPawnTerms {
    std::uint8_t protected_pawns;
    std::uint8_t passed_pawns;
    std::uint8_t doubled_pawns;
    std::uint8_t isolated_pawns;
    std::uint8_t backward_pawns;
};

// What the pawn terms of both colours add to the midgame and endgame totals
// (White minus Black) of recently seen pawn structures, each slot tagged with
// both sides' whole pawn sets, so that a hit gives exactly what computing them
// would. One per search thread; zeroed, every slot holds the structure without
// pawns, which adds 0.
struct EvalPawnCache {
    struct Slot {
        Bitboard pawns[2];  // by colour
        std::int32_t mg;
        std::int32_t eg;
    };
    static constexpr int SLOT_BITS = 11;  // 2048 slots, 48 KiB
    Slot slots[1 << SLOT_BITS]{};
    Slot& slot_of(Bitboard white, Bitboard black) {
        const std::uint64_t mixed = (white ^ (black * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
        return slots[mixed >> (64 - SLOT_BITS)];
    }
};

// The scores of recently evaluated positions by their key: the key's upper 48
// bits beside the 16-bit score (side to move's view) in one word, in the slot
// the key's low bits choose. A zero word is empty, so a position whose word
// would be zero is never kept. One per search thread.
struct EvalScoreCache {
    static constexpr int SLOT_BITS = 14;  // 16384 slots, 128 KiB
    std::uint64_t slots[1 << SLOT_BITS]{};
    std::uint64_t& slot_of(std::uint64_t key) { return slots[key & ((std::uint64_t{1} << SLOT_BITS) - 1)]; }
};

// Fetches the cache lines an evaluation of the board reads first: its score's
// slot (by the key) and its pawn structure's.
inline void eval_prefetch(EvalScoreCache& scores, EvalPawnCache& pawns, const Board& board, std::uint64_t key) {
    __builtin_prefetch(&scores.slot_of(key));
    __builtin_prefetch(&pawns.slot_of(board.sides[WHITE].pieces[PAWN], board.sides[BLACK].pieces[PAWN]));
}

// Every term of the evaluation for a position whose attack maps are current
// and where each side has exactly one king.
EvalBreakdown eval_breakdown(const Board& board);

// The static evaluation from the side to move's point of view; called at
// every leaf of the search, allocation-free. With a cache, the pawn terms'
// share comes from it when it knows the pawns; the score is the same.
std::int16_t eval_evaluate(const Board& board);
std::int16_t eval_evaluate(const Board& board, EvalPawnCache& cache);
// The same from the score cache when it holds the position (by the board's
// key), else computed and kept there.
std::int16_t eval_evaluate(const Board& board, EvalPawnCache& pawns, EvalScoreCache& scores);

// The score the cache holds for the board's position, if it holds one: what
// the three-argument eval_evaluate would return, without the attack maps.
inline bool eval_cached(EvalScoreCache& scores, const Board& board, std::int16_t& score) {
    constexpr std::uint64_t SCORE_BITS = 0xFFFF;
    const std::uint64_t key = board.history[board.ply].hash;
    const std::uint64_t slot = scores.slot_of(key);
    if (slot == 0 || ((slot ^ key) & ~SCORE_BITS) != 0) return false;
    score = static_cast<std::int16_t>(slot & SCORE_BITS);
    return true;
}

// Prints the term-by-term table and the score from White's side.
void eval_evaluate_debug(const Board& board);
