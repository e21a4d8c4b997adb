// SPDX-License-Identifier: GPL-3.0-or-later
// The search proper: move ordering, quiescence search, node search with null
// move, the iterative-deepening driver and its progress lines. Everything that
// runs per node lives in this file so that it inlines; the colour is a
// template parameter chosen once at the top of each search.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "board/clock.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/piece_values.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/types.h"
#include "eval/eval.h"
#include "search/search.h"
#include "search/strength.h"
#include "search/tt_prefetch.h"
#ifdef VELTRANE_SYZYGY
#include "search/tablebases.h"
#endif
#include "time/budget.h"

SearchEvalCaches search_eval_caches[SEARCH_MAX_THREADS];
SearchThread search_main_thread;

namespace {

// The helpers of the running (or last) search with several threads.
SearchThread helper_records[SEARCH_MAX_THREADS - 1];
std::atomic<std::int32_t> helper_count{0};
std::atomic<std::uint64_t> helper_nodes_before{0};  // the helpers' nodes when the main iteration began
std::atomic<bool> helpers_stop{false};
// The deepest iteration any thread of this search has completed, as depth,
// score and move in one word; 0 before the first. Only searches with helpers
// publish it.
std::atomic<std::uint64_t> helper_result{0};
std::atomic<bool> publishing{false};

void publish_helper_result(std::uint8_t depth, std::int16_t score, Move move) {
    const std::uint64_t packed =
        std::uint64_t{depth} << 32 | std::uint64_t{static_cast<std::uint16_t>(score)} << 16 | std::uint64_t{move};
    std::uint64_t seen = helper_result.load(std::memory_order_relaxed);
    while ((seen >> 32) < depth && !helper_result.compare_exchange_weak(seen, packed, std::memory_order_relaxed)) {
    }
}

// The iteration depth of a thread that has not begun its second iteration:
// no result is deeper.
constexpr std::uint8_t NO_ITERATION = 255;

inline std::uint8_t completed_depth() { return static_cast<std::uint8_t>(helper_result.load(std::memory_order_relaxed) >> 32); }

// True when a helper has completed the main thread's iteration (or a deeper
// one); the main thread's own results are never deeper than its iteration.
inline bool helper_ahead(const SearchThread& t, std::uint8_t depth) { return !t.helper && completed_depth() >= depth; }

std::uint64_t helper_nodes() {
    std::uint64_t sum = 0;
    const std::int32_t n = helper_count.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < n; ++i) sum += helper_records[i].nodes.load(std::memory_order_relaxed);
    return sum;
}

constexpr std::int16_t ROOT_ALPHA = -12345;
constexpr std::int16_t ROOT_BETA = 12345;
constexpr std::uint8_t QUIESCENCE_BUDGET = 9;
constexpr std::int16_t ROOT_TABLE_MOVE_BONUS = 2000;
constexpr std::uint64_t ANNOUNCE_AFTER_NODES = 2500001;
constexpr std::int16_t NO_CUTOFF_SCORE = -32768;         // a table cut-off may never return this
constexpr std::uint64_t QUIESCENCE_STOP_FLOOR = 500000;  // iteration nodes before quiescence heeds a stop

inline void count_node(SearchThread& t) { t.nodes.store(t.nodes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

// What the main thread's own count may reach in this iteration before the
// node limit is looked at. With helpers every poll sums all the threads.
inline void refresh_iteration_node_limit(SearchThread& t) {
    if (t.node_limit == SEARCH_UNLIMITED_NODES) {
        t.iteration_node_limit = SEARCH_UNLIMITED_NODES;
    } else if (helper_count.load(std::memory_order_relaxed) > 0) {
        t.iteration_node_limit = 0;
    } else {
        const std::uint64_t earlier = t.earlier_iterations_nodes.load(std::memory_order_relaxed);
        t.iteration_node_limit = t.node_limit > earlier ? t.node_limit - earlier : 0;
    }
}

// A new iteration of the main thread; a helper's count runs over the whole
// search, so the lines count the helpers' nodes since the main thread's
// iteration began. The main thread's nodes of earlier iterations are kept in
// the sum since the search began.
inline void restart_count(SearchThread& t) {
    if (t.helper) return;
    t.earlier_iterations_nodes.store(
        t.earlier_iterations_nodes.load(std::memory_order_relaxed) + t.nodes.load(std::memory_order_relaxed),
        std::memory_order_relaxed);
    t.nodes.store(1, std::memory_order_relaxed);
    helper_nodes_before.store(helper_nodes(), std::memory_order_relaxed);
    refresh_iteration_node_limit(t);
}

// The search begins: nothing counted yet.
inline void start_count(SearchThread& t) {
    t.earlier_iterations_nodes.store(0, std::memory_order_relaxed);
    t.nodes.store(0, std::memory_order_relaxed);
    restart_count(t);
}

// The search has counted its node limit: it ends as on "stop". The stop
// flag itself stays down, so a search held until "stop" or "ponderhit"
// still waits for it; once reached, every later poll of the main thread
// comes here and finds the limit reached again.
[[gnu::noinline]] bool node_limit_reached(const SearchThread& t) { return search_nodes_since_start() >= t.node_limit; }

// True once another thread has completed the depth this thread's iteration
// searches: its work there is no longer needed.
inline bool iteration_outdated(const SearchThread& t) { return t.cooperative && completed_depth() >= t.iteration_depth; }

// "stop", a timer, the main thread's answer (for a helper) or the node limit:
// the search ends.
inline bool search_halted(const SearchThread& t) {
    if (t.stop->load(std::memory_order_relaxed)) return true;
    if (t.nodes.load(std::memory_order_relaxed) < t.iteration_node_limit) return false;
    return node_limit_reached(t);
}

// Polled before every move after the first: the search ends, or this
// thread's iteration is outdated.
inline bool stop_requested(const SearchThread& t) { return search_halted(t) || iteration_outdated(t); }

// With several threads, after a child's search: when it was cut short it
// answered nothing, so the node stores nothing either (abandoned iterations
// are frequent there). One thread keeps its search as it always was.
inline bool cut_short(const SearchThread& t) { return t.cooperative && stop_requested(t); }

// ------------------------------------------- moves another thread searches

// While several threads search, each marks the position after a move it
// searches at a node of DEFER_MIN_DEPTH plies or more in a small shared
// array, by its key. A thread that meets another's mark on a move after the
// first of its node searches that move after its others: by then the table
// usually holds the other thread's result for it. The array is a hint only;
// a lost or stale mark changes no more than an order.
constexpr int BUSY_SLOTS = 8192;
constexpr std::uint8_t DEFER_MIN_DEPTH = 4;
// The key of a move that has waited once; no move is ordered this low.
constexpr std::int16_t DEFERRED_KEY = -32768;
std::atomic<std::uint32_t> busy_positions[BUSY_SLOTS];

inline std::atomic<std::uint32_t>& busy_slot(std::uint64_t key) { return busy_positions[key & (BUSY_SLOTS - 1)]; }
inline std::uint32_t busy_tag(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32) | 1; }

// True when another thread has marked the position.
inline bool busy_elsewhere(std::uint64_t key) { return busy_slot(key).load(std::memory_order_relaxed) == busy_tag(key); }
inline void mark_busy(std::uint64_t key) { busy_slot(key).store(busy_tag(key), std::memory_order_relaxed); }
inline void clear_busy(std::uint64_t key) {
    std::atomic<std::uint32_t>& slot = busy_slot(key);
    if (slot.load(std::memory_order_relaxed) == busy_tag(key)) slot.store(0, std::memory_order_relaxed);
}

void clear_busy_positions() {
    for (std::atomic<std::uint32_t>& slot : busy_positions) slot.store(0, std::memory_order_relaxed);
}

template <color c> inline bool in_check(const Board& b) { return (b.sides[c].pieces[KING] & b.sides[opponent(c)].attacks) != 0; }

// A pawn moving from beyond its own third rank is never reduced.
template <color c> inline bool advanced_pawn_move(piecetype mover, int from) {
    if (mover != PAWN) return false;
    int rank = from >> 3;
    return c == WHITE ? rank > 2 : rank < 5;
}

// ---------------------------------------------------------------- ordering

// Ordering keys start from the piece-square gain of the move; these lift
// captures and en passant above quiet moves, the table move above all, and
// the killers above the other quiet moves.
constexpr std::int16_t CAPTURE_BONUS = 510;
constexpr std::int16_t EN_PASSANT_BONUS = 610;
constexpr std::int16_t TABLE_MOVE_BONUS = 2000;
constexpr std::int16_t KILLER_BONUS = 400;

// Highest key among positions i..n-1, lowest position on ties; the entry that
// stood at i takes the chosen one's place.
inline MoveEntry select_next(MoveEntry* list, int i, int n) {
    int best = i;
    std::int16_t best_key = entry_score(list[i]);
    for (int j = i + 1; j < n; ++j) {
        std::int16_t key = entry_score(list[j]);
        if (key > best_key) {
            best_key = key;
            best = j;
        }
    }
    MoveEntry chosen = list[best];
    list[best] = list[i];
    list[i] = chosen;
    return chosen;
}

template <color c> inline void annotate(const SearchThread* t, const Board& b, MoveEntry* list, int count, Move tt_move) {
    const std::int8_t(*pst)[64] = c == WHITE ? WHITE_MG_PIECETABLE : BLACK_MG_PIECETABLE;
    const Bitboard opponent_attacks = b.sides[opponent(c)].attacks;
    const Move killer1 = t != nullptr ? t->killer1[b.ply] : NO_MOVE;
    const Move killer2 = t != nullptr ? t->killer2[b.ply] : NO_MOVE;
    for (int i = 0; i < count; ++i) {
        const Move m = entry_move(list[i]);
        // Castling is keyed by where the king lands, as a king move.
        const int from = move_from(m), to = (m & MOVE_CASTLING) ? castling_king_square(m) : move_to(m);
        const int promotion = move_promotion(m);
        const piecetype mover = b.squares[from];
        const piecetype victim = move_victim(b, m);
        const std::int16_t value = EVAL_PIECE[mover];
        std::int16_t key = static_cast<std::int16_t>(pst[mover][to] - pst[mover][from]);
        if (opponent_attacks & bb_square(to)) key = static_cast<std::int16_t>(key - value / 2);
        if (promotion != 0) key = static_cast<std::int16_t>(key + EVAL_PIECE[promotion]);
        if (victim != EMPTY) {
            key = static_cast<std::int16_t>(key - value / 16 + EVAL_PIECE[victim] + CAPTURE_BONUS);
        } else if (mover == PAWN && (from & 7) != (to & 7)) {
            key = static_cast<std::int16_t>(key + EN_PASSANT_BONUS);
        }
        if (m == tt_move) {
            key = static_cast<std::int16_t>(key + TABLE_MOVE_BONUS);
        } else if (t != nullptr && (m == killer1 || m == killer2)) {
            key = static_cast<std::int16_t>(key + KILLER_BONUS);
        }
        list[i] = make_entry(m, key);
    }
}

}  // namespace

// Fetches what the child reads first while the make rebuilds the attack
// maps: its table slot when it is a node that probes the table, else (a
// quiescence node) the evaluation caches' slots for it.
struct PrefetchChild {
    bool child_probes;
    SearchThread& t;
    const Board& b;
    void operator()(std::uint64_t key) const {
        if (child_probes) transpositions_prefetch(key);
        else
            eval_prefetch(t.caches->scores, t.caches->pawns, b, key);
    }
};

// -------------------------------------------------------- quiescence search

// Captures keyed below this (a bad trade, a piece left en prise) are not
// searched when not in check: the stand-pat score stands for them.
constexpr std::int16_t QUIESCENCE_MIN_KEY = 500;
// The score of a side mated in the quiescence search.
constexpr std::int16_t QUIESCENCE_MATED = -9999;

template <color c> std::int16_t quiesce(SearchThread& t, Board& b, std::uint8_t budget, std::int16_t alpha, std::int16_t beta) {
    constexpr color them = opponent(c);
    count_node(t);
    const bool checked = in_check<c>(b);
    if (!checked) {
        const std::int16_t stand_pat = eval_evaluate(b, t.caches->pawns, t.caches->scores);
        if (budget == 0) return stand_pat;
        if (stand_pat >= beta) return beta;
        if (stand_pat > alpha) alpha = stand_pat;
    } else {
        ++budget;  // replies to an evasion keep this node's budget
    }
    MoveEntry list[MAX_MOVES];
    const int n = movegen_generate<c, false>(b, list);
    if (n == 0) return checked ? QUIESCENCE_MATED : alpha;
    annotate<c>(&t, b, list, n, NO_MOVE);
    for (int i = 0; i < n; ++i) {
        // A stopped search leaves long capture trees too: with many queens on
        // the board the first iteration alone could outlast any clock. Below
        // the floor a stopped iteration runs on as the node search lets it.
        // Like the node search, a stopped quiescence search answers 0, so an
        // abandoned first iteration reports no window bound as its score.
        if (stop_requested(t) && (t.helper || search_iteration_nodes() >= QUIESCENCE_STOP_FLOOR)) return 0;
        const MoveEntry entry = select_next(list, i, n);
        if (!checked && entry_score(entry) < QUIESCENCE_MIN_KEY) return alpha;
        const Move m = entry_move(entry);
        makemove_make<c>(b, m, PrefetchChild{false, t, b});
        const std::int16_t score = static_cast<std::int16_t>(-quiesce<them>(t, b, budget - 1, -beta, -alpha));
        makemove_takeback<them>(b, m);
        if (score >= beta) return beta;
        if (score > alpha) alpha = score;
    }
    return alpha;
}

// -------------------------------------------------------------- node search

// A mated side scores -(MATE_SCORE + depth): the sooner the mate, the lower.
constexpr std::int16_t MATE_SCORE = 10000;
// A check is extended by one ply while the checking side keeps about a
// queen's worth of material or more.
constexpr std::int16_t CHECK_EXTENSION_MATERIAL = 931;
// Reverse futility: at depth 1 and 2 a static score this far above beta
// returns at once.
constexpr std::int16_t REVERSE_FUTILITY_MARGIN_DEPTH_1 = 320;
constexpr std::int16_t REVERSE_FUTILITY_MARGIN_DEPTH_2 = 510;
// The null move needs this depth and about a rook's worth of material or more
// for the side to move (zugzwang is rare with pieces left); it searches
// NULL_MOVE_REDUCTION + depth / 5 plies less.
constexpr std::uint8_t NULL_MOVE_MIN_DEPTH = 3;
constexpr std::int16_t NULL_MOVE_MIN_MATERIAL = 501;
constexpr int NULL_MOVE_REDUCTION = 3;

template <color c> static inline std::int16_t draw_score(const Board& b) {
    const std::uint8_t phase = static_cast<std::uint8_t>(b.sides[WHITE].phase + b.sides[BLACK].phase);
    const std::int16_t score =
        static_cast<std::int16_t>(configured_contempt.load(std::memory_order_relaxed) * phase / FULL_PHASE);
    return c == b.root_color ? static_cast<std::int16_t>(-score) : score;
}

// The plies a repetition is looked for, and the half-move clock of the
// fifty-move rule.
constexpr int REPETITION_PLIES = 16;
constexpr int FIFTY_MOVE_CLOCK = 100;

// The current key equals one of the eight earlier keys with the same side to move.
static inline bool repeats_earlier_position(const Board& b) {
    const std::uint64_t key = b.history[b.ply].hash;
    for (int back = 2; back <= REPETITION_PLIES; back += 2) {
        if (b.history[static_cast<std::uint8_t>(b.ply - back)].hash == key) return true;
    }
    return false;
}

template <color c> std::int16_t null_search(SearchThread& t, Board& b, std::uint8_t depth, std::int16_t beta) {
    constexpr color them = opponent(c);
    makemove_make_pass<c>(b);
    const std::uint8_t reduced = static_cast<std::uint8_t>(depth - NULL_MOVE_REDUCTION - depth / 5);
    const std::int16_t v = static_cast<std::int16_t>(
        -search_node<them, false>(t, b, reduced, static_cast<std::int16_t>(-beta), static_cast<std::int16_t>(-beta + 1)));
    makemove_takeback_pass<them>(b);
    return v;
}

#ifdef VELTRANE_SYZYGY
// The table's probe is exact whatever the depth: it is stored as deep as an
// entry can be, so later iterations find it in the table instead.
constexpr std::uint8_t TABLEBASE_STORE_DEPTH = 255;

// The tablebases' value of the node, when it is exact or a bound that ends
// the node: then it is stored and true is returned with it.
template <color c> [[gnu::noinline]] bool tablebase_answer(const SearchThread& t, const Board& b, std::uint64_t key,
                                                           std::int16_t alpha, std::int16_t beta, std::int16_t& score) {
    const TablebaseWdl wdl = tablebases_probe_wdl(b);
    if (wdl == TABLEBASE_FAILED) return false;
    score = tablebases_score(wdl, static_cast<std::uint8_t>(b.ply - t.root_ply), draw_score<c>(b));
    const std::uint8_t bound = wdl == TABLEBASE_WIN ? LOWER_BOUND : wdl == TABLEBASE_LOSS ? UPPER_BOUND : EXACT;
    if ((bound == LOWER_BOUND && score < beta) || (bound == UPPER_BOUND && score > alpha)) return false;
    transpositions_put(key, TABLEBASE_STORE_DEPTH, score, NO_MOVE, bound);
    return true;
}
#endif

template <color c, bool null_allowed>
std::int16_t search_node(SearchThread& t, Board& b, std::uint8_t depth, std::int16_t alpha, std::int16_t beta) {
    constexpr color them = opponent(c);
    if (depth == 0) return quiesce<c>(t, b, QUIESCENCE_BUDGET, alpha, beta);
    count_node(t);

    if (b.halfmove_clock >= FIFTY_MOVE_CLOCK || repeats_earlier_position(b)) return draw_score<c>(b);

    const std::uint64_t key = b.history[b.ply].hash;
    Move tt_move = NO_MOVE;
    {
        const TranspositionEntry& e = transpositions_get(key);
        if (e.hash == key) {
            tt_move = e.move;
            if (e.depth >= depth) {
                if (e.bound == LOWER_BOUND && e.score >= beta) {
                    if (beta != NO_CUTOFF_SCORE) return beta;
                } else if (e.bound == UPPER_BOUND && e.score <= alpha) {
                    if (alpha != NO_CUTOFF_SCORE) return alpha;
                } else if (e.bound == EXACT) {
                    if (e.score != NO_CUTOFF_SCORE) return e.score;
                }
            }
        }
    }
#ifdef VELTRANE_SYZYGY
    if (tablebases_node_applies(b, depth)) [[unlikely]] {
        std::int16_t score;
        if (tablebase_answer<c>(t, b, key, alpha, beta, score)) return score;
    }
#endif
    // The children searched first, whose slots can arrive meanwhile: the
    // table move's and the null move's.
    if (tt_move != NO_MOVE && depth >= 2) transpositions_prefetch(makemove_likely_key<c>(b, tt_move));
    if (null_allowed && depth > NULL_MOVE_REDUCTION + depth / 5 && b.sides[c].material >= NULL_MOVE_MIN_MATERIAL)
        transpositions_prefetch(makemove_pass_key(b));

    const bool checked = in_check<c>(b);
    MoveEntry list[MAX_MOVES];
    const int n = movegen_generate<c, true>(b, list);

    if (n == 1) {  // forced move: same depth, nothing stored
        const Move m = entry_move(list[0]);
        makemove_make<c>(b, m, PrefetchChild{true, t, b});
        const std::int16_t score = static_cast<std::int16_t>(
            -search_node<them, null_allowed>(t, b, depth, static_cast<std::int16_t>(-beta), static_cast<std::int16_t>(-alpha)));
        makemove_takeback<them>(b, m);
        return score;
    }
    if (n == 0) {
        const std::int16_t score = checked ? static_cast<std::int16_t>(-(MATE_SCORE + depth)) : draw_score<c>(b);
        transpositions_put(key, depth, score, NO_MOVE, EXACT);
        return score;
    }

    if (checked) {
        if (b.sides[them].material >= CHECK_EXTENSION_MATERIAL) ++depth;
    } else {
        if (depth <= 2 && beta >= QUIESCENCE_MATED) {  // reverse futility
            const std::int16_t s =
                static_cast<std::int16_t>(eval_evaluate(b, t.caches->pawns, t.caches->scores) -
                                          (depth == 1 ? REVERSE_FUTILITY_MARGIN_DEPTH_1 : REVERSE_FUTILITY_MARGIN_DEPTH_2));
            if (s > beta) return s;
        }
        if constexpr (null_allowed) {
            if (depth >= NULL_MOVE_MIN_DEPTH && b.sides[c].material >= NULL_MOVE_MIN_MATERIAL) {
                if (null_search<c>(t, b, depth, beta) >= beta) return beta;
                makemove_genmaps(b);  // the null-move subtree left other maps behind
            }
        }
    }

    annotate<c>(&t, b, list, n, tt_move);

    // first move: full window, no null move at the child
    Move best_move = entry_move(select_next(list, 0, n));
    makemove_make<c>(b, best_move, PrefetchChild{depth >= 2, t, b});
    std::int16_t best = static_cast<std::int16_t>(
        -search_node<them, false>(t, b, depth - 1, static_cast<std::int16_t>(-beta), static_cast<std::int16_t>(-alpha)));
    makemove_takeback<them>(b, best_move);
    if (cut_short(t)) return 0;
    if (best >= beta) {
        transpositions_put(key, depth, best, best_move, LOWER_BOUND);
        movepick_update_killers(t, b.ply, best_move, tt_move);
        return best;
    }
    std::int16_t a = best > alpha ? best : alpha;
    bool all_low = best <= alpha;
    const bool no_reduce = checked || depth < 2;
    const bool shares_work = t.cooperative && depth >= DEFER_MIN_DEPTH;

    // The move after the one being searched is chosen ahead, so that its
    // child's table slot arrives while this move's subtree is searched.
    MoveEntry upcoming = n > 1 ? select_next(list, 1, n) : list[0];
    for (int i = 1; i < n; ++i) {
        if (stop_requested(t)) return 0;
        const MoveEntry entry = upcoming;
        const Move m = entry_move(entry);
        if (i + 1 < n) {
            upcoming = select_next(list, i + 1, n);
            if (depth >= 2) transpositions_prefetch(makemove_likely_key<c>(b, entry_move(upcoming)));
        }
        const piecetype mover = b.squares[move_from(m)];
        const piecetype victim = move_victim(b, m);
        // A child two plies from the leaves probes unless it is reduced,
        // which only a check could still prevent.
        const bool surely_unreduced = victim != EMPTY || no_reduce || advanced_pawn_move<c>(mover, move_from(m));
        makemove_make<c>(b, m, PrefetchChild{depth >= 3 || (depth == 2 && surely_unreduced), t, b});
        const std::uint64_t child_key = b.history[b.ply].hash;
        if (shares_work) [[unlikely]] {
            if (entry_score(entry) != DEFERRED_KEY && busy_elsewhere(child_key)) {
                makemove_takeback<them>(b, m);
                list[i] = make_entry(m, DEFERRED_KEY);  // picked again once only waiting moves are left
                upcoming = select_next(list, i, n);
                --i;
                continue;
            }
            mark_busy(child_key);
        }
        const bool gives_check = (b.sides[them].pieces[KING] & b.sides[c].attacks) != 0;
        const int reduce = (!gives_check && victim == EMPTY && !no_reduce && !advanced_pawn_move<c>(mover, move_from(m))) ? 1 : 0;
        std::int16_t s =
            static_cast<std::int16_t>(-search_node<them, true>(t, b, static_cast<std::uint8_t>(depth - 1 - reduce),
                                                               static_cast<std::int16_t>(-a - 1), static_cast<std::int16_t>(-a)));
        if (s > a && (reduce == 1 || s < beta)) {
            makemove_genmaps(b);  // the zero-window subtree left other maps behind
            s = static_cast<std::int16_t>(
                -search_node<them, false>(t, b, depth - 1, static_cast<std::int16_t>(-beta), static_cast<std::int16_t>(-a)));
        }
        makemove_takeback<them>(b, m);
        if (shares_work) clear_busy(child_key);
        if (cut_short(t)) return 0;
        if (s > best) best_move = m;
        if (s >= beta) {
            transpositions_put(key, depth, s, m, LOWER_BOUND);
            movepick_update_killers(t, b.ply, m, tt_move);
            return s;
        }
        if (s > best) best = s;
        if (s > a) {
            a = s;
            all_low = false;
        }
    }
    transpositions_put(key, depth, best, best_move, all_low ? UPPER_BOUND : EXACT);
    return best;
}

template std::int16_t quiesce<WHITE>(SearchThread&, Board&, std::uint8_t, std::int16_t, std::int16_t);
template std::int16_t quiesce<BLACK>(SearchThread&, Board&, std::uint8_t, std::int16_t, std::int16_t);
template std::int16_t search_node<WHITE, true>(SearchThread&, Board&, std::uint8_t, std::int16_t, std::int16_t);
template std::int16_t search_node<WHITE, false>(SearchThread&, Board&, std::uint8_t, std::int16_t, std::int16_t);
template std::int16_t search_node<BLACK, true>(SearchThread&, Board&, std::uint8_t, std::int16_t, std::int16_t);
template std::int16_t search_node<BLACK, false>(SearchThread&, Board&, std::uint8_t, std::int16_t, std::int16_t);
template std::int16_t null_search<WHITE>(SearchThread&, Board&, std::uint8_t, std::int16_t);
template std::int16_t null_search<BLACK>(SearchThread&, Board&, std::uint8_t, std::int16_t);

namespace {

// ----------------------------------------------------------- progress lines

struct LineBuffer {
    char text[8192];
    std::size_t length = 0;
    void append(const char* s) {
        std::size_t n = std::strlen(s);
        if (length + n >= sizeof text) n = sizeof text - 1 - length;
        std::memcpy(text + length, s, n);
        length += n;
        text[length] = 0;
    }
};

// Probes the table for the position after m, with the age raise, and returns
// the stored move; NO_MOVE on a miss or when the stored move is not legal
// there (a move from a key collision must never reach the board).
Move table_reply(Board& b, Move m) {
    makemove_makef(b, m);
    const std::uint64_t key = b.history[b.ply].hash;
    const TranspositionEntry& e = transpositions_get(key);
    Move reply = e.hash == key ? e.move : NO_MOVE;
    if (reply != NO_MOVE && !parsing_is_valid_move(b, reply)) reply = NO_MOVE;
    makemove_takebackf(b, m);
    makemove_genmaps(b);
    return reply;
}

bool side_to_move_is_mated(const Board& b) {
    MoveEntry list[MAX_MOVES];
    if (movegen_legal(b, list) != 0) return false;
    return with_side_to_move(b, [&]<color us>() { return in_check<us>(b); });
}

// How the printed line ends: its length in plies, and whether the side to
// move after it is checkmated.
struct PvEnd {
    int plies = 0;
    bool mate = false;
};

PvEnd append_pv(LineBuffer& line, Board& b, Move m, std::uint8_t depth) {
    if (depth == 0) return {};
    if (m == NO_MOVE) {
        line.append("none");
        return {0, side_to_move_is_mated(b)};
    }
    char text[8];
    parsing_move_to_text(m, text);
    line.append(text);
    makemove_makef(b, m);
    const std::uint64_t key = b.history[b.ply].hash;
    const TranspositionEntry& e = transpositions_get(key);
    const Move next = e.hash == key ? e.move : NO_MOVE;
    PvEnd end;
    if (next != NO_MOVE && depth >= 2 && parsing_is_valid_move(b, next)) {
        line.append(" ");
        end = append_pv(line, b, next, static_cast<std::uint8_t>(depth - 1));
    } else {
        end.mate = side_to_move_is_mated(b);
    }
    ++end.plies;
    makemove_takebackf(b, m);
    makemove_genmaps(b);
    return end;
}

// The fields of the progress lines in UCI mode; set when a search begins
// (one search prints at a time).
struct ReportStyle {
    bool uci_fields = false;
    std::int32_t search_start = 0;
};
ReportStyle report_style;

// Scores from this size on come only from a mate found by the search.
constexpr std::int16_t MATE_BOUND = -QUIESCENCE_MATED;

// "mate n" only when the line printed ends in checkmate and the score agrees
// with it: n moves of the mating side, negative when the root side is mated.
bool mate_in_moves(std::int16_t score, const PvEnd& end, int& moves) {
    if (!end.mate) return false;
    const bool root_side_mates = end.plies % 2 == 1;
    if (root_side_mates ? score < MATE_BOUND : score > -MATE_BOUND) return false;
    moves = root_side_mates ? (end.plies + 1) / 2 : -(end.plies / 2);
    return true;
}

// The head of a progress line up to the score: the depth, and the line's
// rank when several lines are searched (0: the single-line form).
void append_depth_and_rank(LineBuffer& line, std::uint8_t depth, int multipv) {
    char head[48];
    if (multipv > 0) std::snprintf(head, sizeof head, "info depth %d multipv %d", depth, multipv);
    else
        std::snprintf(head, sizeof head, "info depth %d", depth);
    line.append(head);
}

// " tbhits N" while tables are loaded, else nothing.
struct HitsField {
    char text[40] = "";
};
HitsField tablebase_hits_field() {
    HitsField field;
#ifdef VELTRANE_SYZYGY
    if (tablebases_largest() > 0)
        std::snprintf(field.text, sizeof field.text, " tbhits %llu", static_cast<unsigned long long>(tablebases_hits()));
#endif
    return field;
}

void print_uci_iteration_line(Board& b, std::uint8_t depth, int multipv, std::int16_t score, Move m) {
    LineBuffer pv;
    const PvEnd end = append_pv(pv, b, m, depth);
    const std::uint64_t nodes = search_nodes_since_start();
    const std::int32_t elapsed = time_elapsed_ms(report_style.search_start);
    const std::uint64_t speed = nodes * 1000 / static_cast<std::uint64_t>(elapsed > 0 ? elapsed : 1);
    char score_text[32];
    int moves = 0;
    if (mate_in_moves(score, end, moves)) std::snprintf(score_text, sizeof score_text, "mate %d", moves);
    else
        std::snprintf(score_text, sizeof score_text, "cp %d", score);
    LineBuffer head;
    append_depth_and_rank(head, depth, multipv);
    const HitsField hits = tablebase_hits_field();
    search_print_lines("%s score %s nodes %llu nps %llu hashfull %d%s time %d pv %s\n", head.text, score_text,
                       static_cast<unsigned long long>(nodes), static_cast<unsigned long long>(speed), transpositions_hashfull(),
                       hits.text, elapsed, pv.text);
}

std::atomic<std::uint64_t> reported_nodes{0};

void print_iteration_line(Board& b, std::uint8_t depth, int multipv, std::int16_t score, Move m, std::int32_t t) {
    if (report_style.uci_fields) {
        print_uci_iteration_line(b, depth, multipv, score, m);
        return;
    }
    const std::uint64_t nodes = search_iteration_nodes();
    const std::uint64_t elapsed = static_cast<std::uint32_t>(time_elapsed_ms(t));
    const std::uint64_t speed = ((nodes | 1) / (elapsed | 1)) * 1000;
    LineBuffer line;
    append_depth_and_rank(line, depth, multipv);
    char rest[128];
    std::snprintf(rest, sizeof rest, " score cp %d nodes %llu nps %llu pv ", score, static_cast<unsigned long long>(nodes),
                  static_cast<unsigned long long>(speed));
    line.append(rest);
    append_pv(line, b, m, depth);
    line.append("\n");
    search_print_lines("%s", line.text);
    reported_nodes.fetch_add(nodes, std::memory_order_relaxed);
}

// ------------------------------------------------------------------- driver

// One search of one thread: its limits, what it has reported, its progress.
struct Driver {
    SearchThread& t;
    const SearchLimits& limits;
    SearchResult& result;
    std::int32_t search_start;
    bool goal_met = false;  // the mate asked for is proven
    // The root is in the tablebases: its lines show the tables' score
    // unless they prove a mate.
    bool tablebase_root = false;
    std::int16_t tablebase_score = 0;
};

// The score a line shows: the tables' at a tablebase root, a mate found
// by the search excepted.
std::int16_t shown_score(const Driver& d, std::int16_t score) {
    if (!d.tablebase_root || score >= MATE_BOUND || score <= -MATE_BOUND) return score;
    return d.tablebase_score;
}

// Reports one iteration (its lines best first) and makes it the result.
template <bool report>
void set_results(Driver& d, Board& b, std::uint8_t depth, const RootLine* lines, int count, std::int32_t t) {
    if constexpr (report) {
        const int shown = d.limits.shown_lines > 0 && d.limits.shown_lines < count ? d.limits.shown_lines : count;
        const bool ranked = (d.limits.shown_lines > 0 ? d.limits.shown_lines : d.limits.multipv) > 1;
        for (int i = 0; i < shown; ++i)
            print_iteration_line(b, depth, ranked ? i + 1 : 0, shown_score(d, lines[i].score), lines[i].move, t);
    }
    SearchResult& result = d.result;
    const Move m = lines[0].move;
    result.move = m;
    result.ponder = m == NO_MOVE ? NO_MOVE : table_reply(b, m);
    result.depth = depth;
    result.line_count = count;
    std::memcpy(result.lines, lines, sizeof(RootLine) * static_cast<std::size_t>(count));
    if (d.limits.mate > 0 && m != NO_MOVE && lines[0].score >= MATE_BOUND) {
        const int plies = search_line_mate_plies(b, m, 2 * d.limits.mate - 1);
        d.goal_met = plies % 2 == 1;  // the side to move at the root gives the mate
    }
}

template <bool report> void set_result(Driver& d, Board& b, std::uint8_t depth, std::int16_t score, Move m, std::int32_t t) {
    const RootLine line{m, score};
    set_results<report>(d, b, depth, &line, 1, t);
}

// The first depth from the given one that the helper searches: every other
// helper runs one iteration further ahead, so the helpers fill the table
// ahead of the main thread.
int helper_depth(std::uint8_t number, int from) { return number % 2 == 0 ? from + 1 : from; }

// Between iterations: true when the search is to finish.
bool finish_after_iteration(const Driver& d, std::uint8_t& depth) {
    depth = static_cast<std::uint8_t>(depth + 1);
    if (depth == 0) return true;
    if (d.goal_met) return true;
    if (search_halted(d.t)) return true;
    if (!d.t.helper && time_budget_spent()) return true;
    if (d.t.helper) {
        // no helper repeats an iteration another thread has completed
        const int next = helper_depth(d.t.helper_number, completed_depth() + 1);
        if (next > d.limits.max_depth) return true;
        if (next > depth) depth = static_cast<std::uint8_t>(next);
    }
    return depth > d.limits.max_depth;
}

bool root_is_repetition_or_fifty(const Board& b) { return b.halfmove_clock >= FIFTY_MOVE_CLOCK || repeats_earlier_position(b); }

bool is_root_move_allowed(const SearchLimits& limits, Move m) {
    for (int i = 0; i < limits.root_move_count; ++i)
        if (limits.root_moves[i] == m) return true;
    return false;
}

// The root moves in generation order; only those of the filter when there is one.
template <color c> int generate_root(Board& b, const SearchLimits& limits, MoveEntry* root) {
    const int generated = movegen_generate<c, true>(b, root);
    if (!limits.root_filtered) return generated;
    int kept = 0;
    for (int i = 0; i < generated; ++i)
        if (is_root_move_allowed(limits, entry_move(root[i]))) root[kept++] = root[i];
    return kept;
}

// A root without a move to search: every depth reported alike. A filter
// that leaves no move is neither mate nor stalemate: it claims nothing.
template <color c, bool report> void report_no_move(Driver& d, Board& b) {
    const bool mated = !d.limits.root_filtered && in_check<c>(b);
    const std::int16_t score = mated ? static_cast<std::int16_t>(-MATE_SCORE) : static_cast<std::int16_t>(0);
    set_result<report>(d, b, 1, score, NO_MOVE, d.search_start);
    std::uint8_t depth = 1;
    while (!finish_after_iteration(d, depth)) {
        restart_count(d.t);
        set_result<report>(d, b, depth, score, NO_MOVE, d.search_start);
    }
}

// The main thread takes over a helper's completed iteration of at least its
// own depth, reports it as its own and goes on from there.
template <bool report> bool adopt_helper_result(Driver& d, Board& b, std::uint8_t& depth, std::int32_t t0) {
    if (!helper_ahead(d.t, depth)) return false;
    const std::uint64_t packed = helper_result.load(std::memory_order_relaxed);
    depth = static_cast<std::uint8_t>(packed >> 32);
    const auto score = static_cast<std::int16_t>(static_cast<std::uint16_t>(packed >> 16));
    set_result<report>(d, b, depth, score, static_cast<Move>(packed), t0);
    return true;
}

// Adds the root table move's bonus to its entry in the working list.
void give_bonus(MoveEntry* work, int n, Move m) {
    if (m == NO_MOVE) return;
    for (int i = 0; i < n; ++i) {
        if (entry_move(work[i]) == m) {
            work[i] = make_entry(m, static_cast<std::int16_t>(entry_score(work[i]) + ROOT_TABLE_MOVE_BONUS));
            return;
        }
    }
}

// One principal variation search over the root moves work[0..n): the first
// with the full window, every other with a zero window at the best score,
// searched again when above it. False when the stop flag abandoned it, or
// (yield_to_helpers) a helper completed this depth first.
template <color c, bool report> bool search_root_line(SearchThread& t, Board& b, MoveEntry* work, int n, std::uint8_t depth,
                                                      bool announce, bool yield_to_helpers, RootLine& found) {
    constexpr color them = opponent(c);
    const bool root_in_check = in_check<c>(b);
    Move best_move = entry_move(select_next(work, 0, n));
    makemove_make<c>(b, best_move);
    std::int16_t best = static_cast<std::int16_t>(-search_node<them, false>(t, b, depth - 1, ROOT_ALPHA, ROOT_BETA));
    makemove_takeback<them>(b, best_move);
    for (int i = 1; i < n; ++i) {
        if (stop_requested(t) || (yield_to_helpers && helper_ahead(t, depth))) return false;
        const Move m = entry_move(select_next(work, i, n));
        const piecetype mover = b.squares[move_from(m)];
        const piecetype victim = b.squares[move_to(m)];
        if constexpr (report) {
            if (announce) parsing_printcurrmove(m, depth, static_cast<std::uint8_t>(i + 1));
        }
        makemove_make<c>(b, m);
        const bool gives_check = (b.sides[them].pieces[KING] & b.sides[c].attacks) != 0;
        const int reduce =
            (victim == EMPTY && !gives_check && !root_in_check && !advanced_pawn_move<c>(mover, move_from(m))) ? 1 : 0;
        std::int16_t s = static_cast<std::int16_t>(-search_node<them, true>(t, b, static_cast<std::uint8_t>(depth - 1 - reduce),
                                                                            static_cast<std::int16_t>(-best - 1),
                                                                            static_cast<std::int16_t>(-best)));
        if (s > best) {
            makemove_genmaps(b);
            s = static_cast<std::int16_t>(-search_node<them, true>(t, b, depth - 1, static_cast<std::int16_t>(-ROOT_BETA),
                                                                   static_cast<std::int16_t>(-best)));
        }
        makemove_takeback<them>(b, m);
        if (s > best) {
            best = s;
            best_move = m;
        }
    }
    found = RootLine{best_move, best};
    return true;
}

// The score the table's root entry answers this depth with, if it qualifies.
bool table_answer(const TranspositionEntry& e, std::uint8_t depth, std::int16_t& score) {
    if (e.depth < depth) return false;
    if (e.bound == EXACT && e.score != NO_CUTOFF_SCORE) {
        score = e.score;
        return true;
    }
    if (e.bound == LOWER_BOUND && e.score >= ROOT_BETA) {
        score = ROOT_BETA;
        return true;
    }
    if (e.bound == UPPER_BOUND && e.score <= ROOT_ALPHA) {
        score = ROOT_ALPHA;
        return true;
    }
    return false;
}

// One iteration of the plain search: the whole root, one line; a helper's
// completed iteration or the table's root entry may answer it, and it is
// stored and published to the helpers.
template <color c, bool report>
void iterate_single(Driver& d, Board& b, const MoveEntry* root, int n, std::uint8_t& depth, bool announce) {
    const std::int32_t t0 = time_now_ms();
    const std::uint64_t key = b.history[b.ply].hash;

    Move tt_move = NO_MOVE;
    if (adopt_helper_result<report>(d, b, depth, t0)) return;
    {
        const TranspositionEntry& e = transpositions_get(key);
        if (e.hash == key) {
            tt_move = e.move;
            // only a move of this root may come from the table
            bool legal = false;
            for (int i = 0; i < n; ++i) legal |= entry_move(root[i]) == tt_move;
            if (!legal) tt_move = NO_MOVE;
            std::int16_t score = 0;
            if (tt_move != NO_MOVE && table_answer(e, depth, score) && !root_is_repetition_or_fifty(b)) {
                set_result<report>(d, b, depth, score, tt_move, t0);
                return;
            }
        }
    }

    b.root_color = c;
    MoveEntry work[MAX_MOVES];
    std::memcpy(work, root, sizeof(MoveEntry) * n);
    give_bonus(work, n, tt_move);
    RootLine found;
    d.t.iteration_depth = depth;
    bool complete = search_root_line<c, report>(d.t, b, work, n, depth, announce, true, found);
    // another thread got there first: its result stands, this one may be cut short
    if (iteration_outdated(d.t)) complete = false;
    if (complete) {
        transpositions_put(key, depth, found.score, found.move, EXACT);
        // A helper may complete this depth after the check above: its result
        // is then adopted below, so the depth is reported.
        if (stop_requested(d.t)) {
            complete = false;
        } else {
            set_result<report>(d, b, depth, found.score, found.move, t0);
            if (publishing.load(std::memory_order_relaxed)) publish_helper_result(depth, found.score, found.move);
        }
    }
    makemove_genmaps(b);
    if (!complete && !search_halted(d.t)) adopt_helper_result<report>(d, b, depth, t0);
}

// Best first; equal scores keep their search order.
void sort_lines(RootLine* lines, int count) {
    for (int i = 1; i < count; ++i) {
        const RootLine line = lines[i];
        int j = i;
        for (; j > 0 && lines[j - 1].score < line.score; --j) lines[j] = lines[j - 1];
        lines[j] = line;
    }
}

bool is_taken(const RootLine* lines, int count, Move m) {
    for (int i = 0; i < count; ++i)
        if (lines[i].move == m) return true;
    return false;
}

// One iteration with several lines or a filtered root: line k searches the
// root without the moves of lines 1 .. k-1, the previous iteration's best
// move among those left first. The lines are reported only all together. A
// filtered search leaves the table's root entry alone: that holds what the
// whole root is worth.
template <color c, bool report>
void iterate_lines(Driver& d, Board& b, const MoveEntry* root, int n, std::uint8_t depth, bool announce) {
    const std::int32_t t0 = time_now_ms();
    const std::uint64_t key = b.history[b.ply].hash;
    const int wanted = d.limits.multipv < n ? d.limits.multipv : n;
    b.root_color = c;

    RootLine lines[MAX_MOVES];
    for (int k = 0; k < wanted; ++k) {
        MoveEntry work[MAX_MOVES];
        int count = 0;
        for (int i = 0; i < n; ++i)
            if (!is_taken(lines, k, entry_move(root[i]))) work[count++] = root[i];
        for (int j = 0; j < d.result.line_count; ++j) {
            if (!is_taken(lines, k, d.result.lines[j].move)) {
                give_bonus(work, count, d.result.lines[j].move);
                break;
            }
        }
        const bool complete = search_root_line<c, report>(d.t, b, work, count, depth, announce, false, lines[k]);
        makemove_genmaps(b);
        if (!complete) return;
    }
    sort_lines(lines, wanted);
    if (!d.limits.root_filtered) transpositions_put(key, depth, lines[0].score, lines[0].move, EXACT);
    if (!stop_requested(d.t)) set_results<report>(d, b, depth, lines, wanted, t0);
}

#ifdef VELTRANE_SYZYGY
// A root in the tablebases: only the moves that keep its best outcome are
// searched, and its lines show the tables' score.
template <color c> int keep_tablebase_moves(Driver& d, Board& b, MoveEntry* root, int n) {
    if (!tablebases_root_applies(b)) return n;
    Move moves[MAX_MOVES];
    for (int i = 0; i < n; ++i) moves[i] = entry_move(root[i]);
    int kept = n;
    const TablebaseWdl wdl = tablebases_rank_root(b, moves, kept);
    if (wdl == TABLEBASE_FAILED) return n;
    b.root_color = c;
    d.tablebase_root = true;
    d.tablebase_score = tablebases_score(wdl, 0, draw_score<c>(b));
    for (int i = 0; i < kept; ++i) root[i] = make_entry(moves[i], 0);
    return kept;
}
#endif

template <color c, bool report> void iterate(Driver& d, Board& b, std::uint8_t first_depth = 2) {
    constexpr color them = opponent(c);
    MoveEntry root[MAX_MOVES];
#ifdef VELTRANE_SYZYGY
    d.t.root_ply = b.ply;
    const int n = keep_tablebase_moves<c>(d, b, root, generate_root<c>(b, d.limits, root));
#else
    const int n = generate_root<c>(b, d.limits, root);
#endif

    if (n == 0) {
        report_no_move<c, report>(d, b);
        return;
    }

    // iteration 1: every root move scored by quiescence; the scores stay the
    // ordering keys of the root for the whole search
    for (int i = 0; i < n; ++i) {
        const Move m = entry_move(root[i]);
        makemove_make<c>(b, m);
        const std::int16_t score = static_cast<std::int16_t>(-quiesce<them>(d.t, b, QUIESCENCE_BUDGET, ROOT_ALPHA, ROOT_BETA));
        makemove_takeback<them>(b, m);
        root[i] = make_entry(m, score);
    }
    {
        // the best first, ties in generation order
        const int wanted = d.limits.multipv < n ? d.limits.multipv : n;
        MoveEntry ranked[MAX_MOVES];
        std::memcpy(ranked, root, sizeof(MoveEntry) * n);
        RootLine lines[MAX_MOVES];
        for (int i = 0; i < wanted; ++i) {
            const MoveEntry e = select_next(ranked, i, n);
            lines[i] = RootLine{entry_move(e), entry_score(e)};
        }
        set_results<report>(d, b, 1, lines, wanted, d.search_start);
    }
    makemove_genmaps(b);

    const bool single = d.limits.multipv <= 1 && !d.limits.root_filtered;
    bool announce = false;
    std::uint8_t depth = first_depth;
    if (d.goal_met || depth > d.limits.max_depth) return;
    for (;;) {
        restart_count(d.t);
        if (single) iterate_single<c, report>(d, b, root, n, depth, announce);
        else
            iterate_lines<c, report>(d, b, root, n, depth, announce);
        announce = search_iteration_nodes() >= ANNOUNCE_AFTER_NODES;
        if (finish_after_iteration(d, depth)) return;
    }
}

// A helper: the same iterative deepening on its own copy of the root (with
// its filter) and to the same depth limit, with its results in the table and
// in the deepest completed iteration. Every other helper starts one iteration
// deeper, so the helpers fill the table ahead of the main thread.
template <color c> void help(SearchThread& t, const Board& root, const SearchLimits& main_limits) {
    Board b;
    std::memcpy(&b, &root, sizeof b);
    makemove_genmaps(b);
    SearchLimits limits;
    limits.max_depth = main_limits.max_depth;
    limits.root_filtered = main_limits.root_filtered;
    limits.root_move_count = main_limits.root_move_count;
    std::memcpy(limits.root_moves, main_limits.root_moves, sizeof(Move) * static_cast<std::size_t>(limits.root_move_count));
    SearchResult unused{};
    Driver d{t, limits, unused, time_now_ms()};
    iterate<c, false>(d, b, static_cast<std::uint8_t>(helper_depth(t.helper_number, 2)));
}

// The helpers of one search: started with it, stopped and joined before the
// main thread answers, so that no thread touches the table or a position
// after the answer.
template <color c> class HelperCrew {
public:
    HelperCrew(const Board& root, const SearchLimits& limits, std::int32_t threads) {
        const std::int32_t wanted = threads - 1;
        if (wanted <= 0) return;
        helpers_stop.store(false);
        for (std::int32_t i = 0; i < wanted; ++i) {
            SearchThread& h = helper_records[i];
            h.nodes.store(0, std::memory_order_relaxed);
            h.stop = &helpers_stop;
            h.caches = &search_eval_caches[i + 1];
            h.helper = true;
            h.helper_number = static_cast<std::uint8_t>(i + 1);
            h.cooperative = true;
            h.iteration_depth = NO_ITERATION;
            // A helper looks at the node limit too: a main thread kept off its
            // core would otherwise let the helpers search on past it.
            h.node_limit = limits.nodes == 0 ? SEARCH_UNLIMITED_NODES : limits.nodes;
            h.iteration_node_limit = limits.nodes == 0 ? SEARCH_UNLIMITED_NODES : 0;
        }
        helper_count.store(wanted);
        clear_busy_positions();
        publishing.store(true);
        helper_nodes_before.store(0);
        transpositions_share_stores(true);
        for (; started < wanted; ++started) {
            try {
                crew[started] = std::thread(help<c>, std::ref(helper_records[started]), std::cref(root), std::cref(limits));
            } catch (const std::system_error&) {
                break;
            }
        }
        if (started < wanted) {
            search_print_lines("info string cannot start %d of %d helper threads, searching with %d threads\n", wanted - started,
                               wanted, started + 1);
        }
    }
    ~HelperCrew() { stop_and_join(); }
    void stop_and_join() {
        if (joined) return;
        joined = true;
        helpers_stop.store(true);
        for (std::int32_t i = 0; i < started; ++i) crew[i].join();
        publishing.store(false);
        transpositions_share_stores(false);
    }

private:
    std::thread crew[SEARCH_MAX_THREADS - 1];
    std::int32_t started = 0;
    bool joined = false;
};

// At a chosen strength the move comes from the lines by the level's choice,
// its expected reply from the table.
void play_at_strength(Board& b, const SearchLimits& limits, SearchResult& result) {
    StrengthRandom random{limits.strength_draw};
    const int pick = strength_pick_line(result, limits.strength_elo, random);
    if (pick == 0) return;
    result.move = result.lines[pick].move;
    result.ponder = table_reply(b, result.move);
}

template <color c, bool report> void search_iterative_templ(const Board& board, const SearchLimits& limits,
                                                            const std::atomic<bool>* hold, std::int32_t threads, bool uci_fields,
                                                            SearchResult& result) {
    Board b;
    std::memcpy(&b, &board, sizeof b);
    makemove_genmaps(b);  // whatever the caller did last, the maps describe this position
    SearchThread& t = search_main_thread;
    const std::int32_t search_start = time_now_ms();
    if (threads <= 1) helper_count.store(0);
    helper_result.store(0);
    report_style = ReportStyle{uci_fields, search_start};
#ifdef VELTRANE_SYZYGY
    tablebases_reset_hits();
#endif
    t.node_limit = limits.nodes == 0 ? SEARCH_UNLIMITED_NODES : limits.nodes;
    start_count(t);
    result.move = NO_MOVE;
    result.ponder = NO_MOVE;
    result.depth = 0;
    result.line_count = 0;
    Driver d{t, limits, result, search_start};

    HelperCrew<c> helpers(board, limits, threads);
    refresh_iteration_node_limit(t);
    // the main thread's single line may be taken over from a helper at once
    t.cooperative = threads > 1 && limits.multipv <= 1 && !limits.root_filtered;
    t.iteration_depth = NO_ITERATION;
    iterate<c, report>(d, b);
    t.cooperative = false;
    helpers.stop_and_join();
    result.nodes = search_nodes_since_start();
    if (limits.strength_elo > 0) play_at_strength(b, limits, result);
    t.node_limit = SEARCH_UNLIMITED_NODES;
    refresh_iteration_node_limit(t);

    // a search that must not answer before "stop" (go infinite, pondering)
    while (hold != nullptr && hold->load() && !stop_requested(t)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    time_budget_close();
    search_finish_flags();
    if constexpr (report) parsing_printbestmove(result.move, result.ponder);
}

// The table's line from m played out: plies until the side to move is
// checkmated, 0 when that is not within max_plies.
int line_mate_plies(Board& b, Move m, int max_plies) {
    makemove_makef(b, m);
    int plies = 0;
    MoveEntry list[MAX_MOVES];
    const int replies = movegen_legal(b, list);
    if (replies == 0) {
        plies = with_side_to_move(b, [&]<color us>() { return in_check<us>(b); }) ? 1 : 0;
    } else if (max_plies > 1) {
        // the node search stores nothing for a forced move: the line goes on with it
        const std::uint64_t key = b.history[b.ply].hash;
        const TranspositionEntry e = transpositions_get(key);
        Move next = e.hash == key ? e.move : NO_MOVE;
        if (replies == 1) next = entry_move(list[0]);
        if (next != NO_MOVE && parsing_is_valid_move(b, next)) {
            const int rest = line_mate_plies(b, next, max_plies - 1);
            if (rest > 0) plies = rest + 1;
        }
    }
    makemove_takebackf(b, m);
    makemove_genmaps(b);
    return plies;
}

}  // namespace

template <color us>
void movepick_annotate(const SearchThread& thread, const Board& board, MoveEntry* list, std::uint8_t count, Move tt_move) {
    annotate<us>(&thread, board, list, count, tt_move);
}
template void movepick_annotate<WHITE>(const SearchThread&, const Board&, MoveEntry*, std::uint8_t, Move);
template void movepick_annotate<BLACK>(const SearchThread&, const Board&, MoveEntry*, std::uint8_t, Move);

std::uint64_t search_iteration_nodes() {
    return search_main_thread.nodes.load(std::memory_order_relaxed) + helper_nodes() -
           helper_nodes_before.load(std::memory_order_relaxed);
}

std::uint64_t search_nodes_since_start() {
    return search_main_thread.earlier_iterations_nodes.load(std::memory_order_relaxed) +
           search_main_thread.nodes.load(std::memory_order_relaxed) + helper_nodes();
}

std::atomic<bool> search_uci_mode{false};

std::uint64_t search_reported_nodes() { return reported_nodes.load(std::memory_order_relaxed); }

void search_print_moveorder(const Board& board) {
    Board b;
    std::memcpy(&b, &board, sizeof b);
    MoveEntry list[MAX_MOVES];
    const int n = movegen_legal(b, list);
    with_side_to_move(b, [&]<color us>() { annotate<us>(nullptr, b, list, n, NO_MOVE); });  // no killers: no search runs
    auto output = search_output_lock();  // a running search's lines wait for the listing
    for (int i = 0; i < n; ++i) {
        parsing_printmove_extra(b, select_next(list, i, n));
        std::printf("\n");
    }
}

SearchResult search_with_limits(const Board& board, const SearchLimits& limits, bool report, const std::atomic<bool>* hold,
                                std::int32_t threads, bool uci_fields) {
    SearchResult result;
    with_side_to_move(board, [&]<color us>() {
        if (report) search_iterative_templ<us, true>(board, limits, hold, threads, uci_fields, result);
        else
            search_iterative_templ<us, false>(board, limits, hold, threads, uci_fields, result);
    });
    return result;
}

Move search_iterative_held(const Board& board, std::uint8_t max_depth, bool report, const std::atomic<bool>* hold,
                           std::int32_t threads, bool uci_fields) {
    SearchLimits limits;
    limits.max_depth = max_depth;
    return search_with_limits(board, limits, report, hold, threads, uci_fields).move;
}

Move search_iterative(const Board& board, std::uint8_t max_depth, bool report) {
    return search_iterative_held(board, max_depth, report, nullptr);
}

int search_line_mate_plies(Board& board, Move first, int max_plies) {
    if (first == NO_MOVE || max_plies < 1) return 0;
    return line_mate_plies(board, first, max_plies);
}

void parsing_printpv(Board& board, Move first, std::uint8_t depth) {
    LineBuffer line;
    append_pv(line, board, first, depth);
    std::fputs(line.text, stdout);
}

void parsing_printcurrmove(Move move, std::uint8_t depth, std::uint8_t number) {
    char text[8] = "none";
    if (move != NO_MOVE) parsing_move_to_text(move, text);
    search_print_lines("info depth %u currmove %s currmovenumber %d\n", depth, text, number);
}

void parsing_printbestmove(Move best, Move ponder) {
    if (best == NO_MOVE) {
        search_print_lines("bestmove none\n");
        return;
    }
    char best_text[8], ponder_text[8];
    parsing_move_to_text(best, best_text);
    if (ponder == NO_MOVE) {
        search_print_lines("bestmove %s\n", best_text);
    } else {
        parsing_move_to_text(ponder, ponder_text);
        search_print_lines("bestmove %s ponder %s\n", best_text, ponder_text);
    }
}
