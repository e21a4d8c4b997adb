// SPDX-License-Identifier: GPL-3.0-or-later
// Static evaluation: fourteen terms summed into a midgame and an endgame
// total (White minus Black) and blended by the game phase. It reads only the
// board's bitboards, running sums and attack maps, and the constant tables.
#include <cstdint>

#include "board/piece_values.h"
#include "board/require.h"
#include "board/tables.h"
#include "board/types.h"
#include "eval/eval.h"

std::atomic<std::int16_t> configured_contempt{0};

void eval_set_contempt_factor(std::int32_t value) {
    constexpr std::int32_t MAX_CONTEMPT = 250;
    require(value <= MAX_CONTEMPT, "contempt was too big %d vs max %d\n", value, MAX_CONTEMPT);
    require(value >= -MAX_CONTEMPT, "contempt was too small %d vs min %d\n", value, -MAX_CONTEMPT);
    configured_contempt = static_cast<std::int16_t>(value);
}

namespace {

constexpr std::int16_t PAWN_VALUE = EVAL_PIECE[PAWN];
constexpr std::int16_t KNIGHT_VALUE = EVAL_PIECE[KNIGHT];
constexpr std::int16_t BISHOP_VALUE = EVAL_PIECE[BISHOP];
constexpr std::int16_t ROOK_VALUE = EVAL_PIECE[ROOK];

bool is_minor(std::int16_t m) { return m == KNIGHT_VALUE || m == BISHOP_VALUE; }
bool is_two_minors(std::int16_t m) { return m == 2 * KNIGHT_VALUE || m == KNIGHT_VALUE + BISHOP_VALUE || m == 2 * BISHOP_VALUE; }
bool is_rook_and_minor(std::int16_t m) { return m == ROOK_VALUE + KNIGHT_VALUE || m == ROOK_VALUE + BISHOP_VALUE; }

}  // namespace

std::int16_t adjust_for_drawish_endgames(std::int16_t w, std::int16_t b, std::int16_t d) {
    // A lone pawn wins far less often than its value says.
    if (w == PAWN_VALUE && b == 0) return static_cast<std::int16_t>(d - 40);
    if (w == 0 && b == PAWN_VALUE) return static_cast<std::int16_t>(d + 40);
    // Material that cannot force mate, or rarely wins against what is left.
    if ((is_minor(w) || w == 2 * KNIGHT_VALUE) && b == 0) return 20;
    if (w == 0 && (is_minor(b) || b == 2 * KNIGHT_VALUE)) return -20;
    if (is_minor(w) && (b == ROOK_VALUE || is_two_minors(b))) return -20;
    if ((w == ROOK_VALUE || is_two_minors(w)) && is_minor(b)) return 20;
    if (w == ROOK_VALUE && is_rook_and_minor(b)) return -20;
    if (is_rook_and_minor(w) && b == ROOK_VALUE) return 20;
    return d;
}

namespace {

constexpr Bitboard CENTRE = 0x0000001818000000ull;
constexpr Bitboard EXTENDED_CENTRE = 0x00003C3C3C3C0000ull;
constexpr Bitboard CORNERS = 0x8100000000000081ull;
constexpr Bitboard NOT_FILE_A = ~BB_FILES[0];
constexpr Bitboard NOT_FILE_H = ~BB_FILES[7];

constexpr Bitboard fill_north(Bitboard b) {
    b |= b << 8;
    b |= b << 16;
    return b | (b << 32);
}
constexpr Bitboard fill_south(Bitboard b) {
    b |= b >> 8;
    b |= b >> 16;
    return b | (b >> 32);
}
constexpr Bitboard beside(Bitboard b) { return ((b << 1) & NOT_FILE_A) | ((b >> 1) & NOT_FILE_H); }

// The squares on the same file strictly in front of (or behind) the pawns,
// seen from colour c.
template <color c> constexpr Bitboard front_span(Bitboard b) { return c == WHITE ? fill_north(b << 8) : fill_south(b >> 8); }
template <color c> constexpr Bitboard rear_span(Bitboard b) { return c == WHITE ? fill_south(b >> 8) : fill_north(b << 8); }
template <color c> constexpr Bitboard step_back(Bitboard b) { return c == WHITE ? b >> 8 : b << 8; }

// At namespace scope, so that the table is not built anew on the stack by every call.
constexpr std::int32_t SHIELD_SCORES[5] = {-40, -20, 0, 10, 15};
constexpr std::int32_t shield_score(std::int32_t shelter) { return SHIELD_SCORES[shelter < 4 ? shelter : 4]; }

// What one pass over a side's attack maps yields.
struct MapSums {
    std::int32_t activity = 0;
    std::int32_t threats = 0;
    std::int32_t own_zone_hits = 0;    // defence of its own king zone
    std::int32_t enemy_zone_hits = 0;  // pressure on the enemy king zone
};

Bitboard king_zone(const Side& side) { return side.pieces[KING] | side.attack_list[0].targets; }

// The sums over one run of attack entries of a single piece kind, whose
// weights are then constants.
template <piecetype t> [[gnu::always_inline]] inline void scan_run(const AttackEntry*& entry, int count, const Side& enemy,
                                                                   Bitboard empty, Bitboard victims, Bitboard own_zone,
                                                                   Bitboard enemy_zone, MapSums& sums) {
    for (const AttackEntry* end = entry + count; entry != end; ++entry) {
        const Bitboard a = entry->targets;
        const Bitboard free = a & empty;
        // An empty centre square counts 3, another extended-centre square 2.
        sums.activity += ACTIVITYVALUE[t] * (bb_count(free) + bb_count(free & EXTENDED_CENTRE) + bb_count(free & CENTRE));
        if (a & victims) {
            for (int v = QUEEN; v <= PAWN; ++v) {
                if (THREAT_TABLE[t][v] != 0) sums.threats += THREAT_TABLE[t][v] * bb_count(a & enemy.pieces[v]);
            }
        }
        sums.own_zone_hits += bb_count(a & own_zone);
        sums.enemy_zone_hits += bb_count(a & enemy_zone);
    }
}

// Inlined: returned in registers, its sums would pass through memory in
// pieces. The attack list runs by piece kind as the maps are built: the
// king, the two pawn entries, then queens, rooks, bishops and knights.
template <color us> [[gnu::always_inline]] inline MapSums scan_maps(const Board& board) {
    constexpr color them = opponent(us);
    const Side& own = board.sides[us];
    const Side& enemy = board.sides[them];
    const Bitboard empty = ~(own.occupied | enemy.occupied);
    const Bitboard own_zone = king_zone(own);
    const Bitboard enemy_zone = king_zone(enemy);
    const Bitboard victims = enemy.occupied & ~enemy.pieces[KING];
    MapSums sums;
    const AttackEntry* entry = own.attack_list;
    scan_run<KING>(entry, bb_count(own.pieces[KING]), enemy, empty, victims, own_zone, enemy_zone, sums);
    scan_run<PAWN>(entry, 2, enemy, empty, victims, own_zone, enemy_zone, sums);
    scan_run<QUEEN>(entry, bb_count(own.pieces[QUEEN]), enemy, empty, victims, own_zone, enemy_zone, sums);
    scan_run<ROOK>(entry, bb_count(own.pieces[ROOK]), enemy, empty, victims, own_zone, enemy_zone, sums);
    scan_run<BISHOP>(entry, bb_count(own.pieces[BISHOP]), enemy, empty, victims, own_zone, enemy_zone, sums);
    scan_run<KNIGHT>(entry, bb_count(own.pieces[KNIGHT]), enemy, empty, victims, own_zone, enemy_zone, sums);
    return sums;
}

template <color us> EvalPawnTerms pawn_terms(Bitboard pawns, Bitboard enemy_pawns) {
    constexpr color them = opponent(us);
    const Bitboard pawn_attacks = bb_pawn_attacks_a<us>(pawns) | bb_pawn_attacks_h<us>(pawns);
    const Bitboard enemy_pawn_attacks = bb_pawn_attacks_a<them>(enemy_pawns) | bb_pawn_attacks_h<them>(enemy_pawns);
    auto count = [](Bitboard b) { return static_cast<std::uint8_t>(bb_count(b)); };
    EvalPawnTerms t;
    t.protected_pawns = count(pawns & pawn_attacks);

    const Bitboard enemy_span = front_span<them>(enemy_pawns);
    const Bitboard passers = pawns & ~(enemy_span | beside(enemy_span));
    t.passed_pawns = static_cast<std::uint8_t>(count(passers) + count(passers & pawn_attacks));

    t.doubled_pawns = count(pawns & (front_span<us>(pawns) | rear_span<us>(pawns)));
    t.isolated_pawns = count(pawns & ~beside(fill_north(pawns) | fill_south(pawns)));
    // Backward: an enemy pawn holds the stop square and no own pawn on an
    // adjacent file stands behind (a neighbour on the same rank does not help).
    t.backward_pawns = count(pawns & step_back<us>(enemy_pawn_attacks) & ~beside(front_span<us>(pawns)));
    return t;
}

struct PawnShare {
    std::int32_t mg = 0;
    std::int32_t eg = 0;
};

// What the pawn terms of both colours add to the totals.
PawnShare pawn_share(const EvalPawnTerms& w, const EvalPawnTerms& b) {
    const EvalWeights& weights = EVAL_WEIGHTS;
    PawnShare share;
    auto add = [&share](EvalWeight weight, std::int32_t white_count, std::int32_t black_count) {
        share.mg += weight.mg * (white_count - black_count);
        share.eg += weight.eg * (white_count - black_count);
    };
    add(weights.protected_pawn, w.protected_pawns, b.protected_pawns);
    add(weights.doubled_pawn, w.doubled_pawns, b.doubled_pawns);
    add(weights.passed_pawn, w.passed_pawns, b.passed_pawns);
    add(weights.isolated_pawn, w.isolated_pawns, b.isolated_pawns);
    add(weights.backward_pawn, w.backward_pawns, b.backward_pawns);
    return share;
}

PawnShare computed_pawn_share(Bitboard white, Bitboard black) {
    return pawn_share(pawn_terms<WHITE>(white, black), pawn_terms<BLACK>(black, white));
}

// The pawn share from the cache's slot for these pawns when it holds them,
// else computed and kept there.
PawnShare cached_pawn_share(const Board& board, EvalPawnCache& cache) {
    const Bitboard white = board.sides[WHITE].pieces[PAWN];
    const Bitboard black = board.sides[BLACK].pieces[PAWN];
    EvalPawnCache::Slot& slot = cache.slot_of(white, black);
    if (slot.pawns[WHITE] == white && slot.pawns[BLACK] == black) return {slot.mg, slot.eg};
    const PawnShare share = computed_pawn_share(white, black);
    slot = {{white, black}, share.mg, share.eg};
    return share;
}

// The terms of one colour; the pawn terms only when asked for (the score
// takes their share as a whole).
template <color us, bool with_pawn_terms>
EvalSideTerms side_terms(const Board& board, const MapSums& own_maps, const MapSums& enemy_maps) {
    constexpr color them = opponent(us);
    const Side& own = board.sides[us];
    const Side& enemy = board.sides[them];
    const Bitboard pawns = own.pieces[PAWN];
    const Bitboard enemy_pawns = enemy.pieces[PAWN];
    const Bitboard king = own.pieces[KING];
    const int king_square = bb_lowest(king);
    EvalSideTerms t{};

    t.activity = own_maps.activity;
    t.threats = own_maps.threats;

    t.shelter = bb_count(oracle_king_pawn_shield[king_square] & pawns) +
                bb_count((own.pieces[KNIGHT] | own.pieces[BISHOP]) & own.attack_list[0].targets) + ((king & CORNERS) ? 1 : 0);
    t.king_shield = shield_score(t.shelter);

    const std::int32_t attack = 2 * enemy_maps.enemy_zone_hits + 10;
    const std::int32_t margin = own_maps.own_zone_hits + (t.shelter - 1) * (t.shelter - 1);
    const std::int32_t danger = static_cast<std::int16_t>(attack - margin);
    t.king_penalty = danger > 0 ? danger * danger : -((danger < 0 ? -danger : danger) / 2);

    // The king's file in front of it: north for White, south for Black.
    const Bitboard file_ahead = oracle_sliding_attacks[8 * king_square + (us == WHITE ? 0 : 2)];
    const int blockers = bb_count(file_ahead & (pawns | enemy_pawns));
    t.king_open = blockers == 0 ? -20 : blockers == 1 ? -10 : 0;

    if constexpr (with_pawn_terms) {
        const EvalPawnTerms pawn = pawn_terms<us>(pawns, enemy_pawns);
        t.protected_pawns = pawn.protected_pawns;
        t.passed_pawns = pawn.passed_pawns;
        t.doubled_pawns = pawn.doubled_pawns;
        t.isolated_pawns = pawn.isolated_pawns;
        t.backward_pawns = pawn.backward_pawns;
    }

    t.bishop_pair = bb_count(own.pieces[BISHOP]) >= 2;
    t.rook_pair = bb_count(own.pieces[ROOK]) >= 2;
    return t;
}

struct Totals {
    std::int16_t material;
    std::int16_t mg;
    std::int16_t eg;
    std::uint8_t phase;
    std::int16_t score;
};

// The terms of both colours summed and blended by the phase.
inline Totals combine(const Board& board, const EvalSideTerms& w, const EvalSideTerms& b, const PawnShare& pawns) {
    const Side& white = board.sides[WHITE];
    const Side& black = board.sides[BLACK];
    Totals t;
    t.material =
        adjust_for_drawish_endgames(white.material, black.material, static_cast<std::int16_t>(white.material - black.material));
    const std::int32_t activity = static_cast<std::int16_t>(w.activity - b.activity) / 2;
    // Every sum wraps to 16 bits at the end exactly as a 16-bit accumulator
    // would; in between, the order of the additions does not matter.
    const std::int32_t both = t.material + activity + (w.threats - b.threats);
    std::int32_t mg = both + (white.psqt_mg - black.psqt_mg) + pawns.mg;
    std::int32_t eg = both + (white.psqt_eg - black.psqt_eg) + pawns.eg;
    mg += (w.king_shield - b.king_shield) - w.king_penalty + b.king_penalty + (w.king_open - b.king_open);
    const EvalWeights& weights = EVAL_WEIGHTS;
    mg += weights.bishop_pair.mg * (w.bishop_pair - b.bishop_pair) + weights.rook_pair.mg * (w.rook_pair - b.rook_pair);
    eg += weights.bishop_pair.eg * (w.bishop_pair - b.bishop_pair) + weights.rook_pair.eg * (w.rook_pair - b.rook_pair);

    t.mg = static_cast<std::int16_t>(mg);
    t.eg = static_cast<std::int16_t>(eg);
    t.phase = static_cast<std::uint8_t>(white.phase + black.phase);
    t.score = static_cast<std::int16_t>((t.mg * t.phase + t.eg * (FULL_PHASE - t.phase)) / FULL_PHASE);
    return t;
}

// The score from White's side alone. Its terms stay in locals: building them
// into a breakdown record costs more than the terms themselves.
std::int16_t white_score(const Board& board, EvalPawnCache* cache) {
    const MapSums white_maps = scan_maps<WHITE>(board);
    const MapSums black_maps = scan_maps<BLACK>(board);
    const EvalSideTerms w = side_terms<WHITE, false>(board, white_maps, black_maps);
    const EvalSideTerms b = side_terms<BLACK, false>(board, black_maps, white_maps);
    const Bitboard white_pawns = board.sides[WHITE].pieces[PAWN];
    const Bitboard black_pawns = board.sides[BLACK].pieces[PAWN];
    const PawnShare pawns = cache != nullptr ? cached_pawn_share(board, *cache) : computed_pawn_share(white_pawns, black_pawns);
    return combine(board, w, b, pawns).score;
}

}  // namespace

EvalBreakdown eval_breakdown(const Board& board) {
    const MapSums white_maps = scan_maps<WHITE>(board);
    const MapSums black_maps = scan_maps<BLACK>(board);
    EvalBreakdown e;
    const EvalSideTerms& w = e.sides[WHITE] = side_terms<WHITE, true>(board, white_maps, black_maps);
    const EvalSideTerms& b = e.sides[BLACK] = side_terms<BLACK, true>(board, black_maps, white_maps);
    const Totals t = combine(board, w, b, computed_pawn_share(board.sides[WHITE].pieces[PAWN], board.sides[BLACK].pieces[PAWN]));
    e.material = t.material;
    e.mg = t.mg;
    e.eg = t.eg;
    e.phase = t.phase;
    e.score = t.score;
    return e;
}

std::int16_t eval_evaluate(const Board& board) {
    const std::int16_t score = white_score(board, nullptr);
    return board.side_to_move == WHITE ? score : static_cast<std::int16_t>(-score);
}

std::int16_t eval_evaluate(const Board& board, EvalPawnCache& cache) {
    const std::int16_t score = white_score(board, &cache);
    return board.side_to_move == WHITE ? score : static_cast<std::int16_t>(-score);
}

std::int16_t eval_evaluate(const Board& board, EvalPawnCache& pawns, EvalScoreCache& scores) {
    constexpr std::uint64_t SCORE_BITS = 0xFFFF;
    const std::uint64_t key = board.history[board.ply].hash;
    std::uint64_t& slot = scores.slot_of(key);
    if (slot != 0 && ((slot ^ key) & ~SCORE_BITS) == 0) return static_cast<std::int16_t>(slot & SCORE_BITS);
    const std::int16_t score = eval_evaluate(board, pawns);
    slot = (key & ~SCORE_BITS) | static_cast<std::uint16_t>(score);
    return score;
}
