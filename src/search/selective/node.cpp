// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search's node search and quiescence search: a principal
// variation search that prunes, reduces and extends by what the position,
// the table and the histories say, with each step named below.
//
// The moves are made without the attack maps, which a node builds when it
// first needs them (search/selective/maps.h); whether the side to move is in
// check comes from the pieces. The table move is searched before any move is
// generated, and found illegal, if it is, once it has been made.
#include <cmath>
#include <cstdlib>

#include "board/movegen.h"
#include "board/position.h"
#include "board/tables.h"
#include "eval/eval.h"
#include "eval/nnue/nnue.h"
#include "eval/nnue/nnue_active.h"
#include "search/selective/features.h"
#include "search/selective/node.h"
#include "search/selective/picker.h"
#include "search/selective/report.h"
#include "search/selective/see.h"
#include "search/selective/tuning.h"
#ifdef VELTRANE_SYZYGY
#include "search/tablebases.h"
#endif
#include "time/budget.h"
#include "time/selective_budget.h"

namespace selective {

namespace {

// The move recorded at a ply where the side passed.
constexpr Move NULL_MOVE = 0xFFFF;
constexpr int POLL_NODES = 1024;
// The root move being searched is announced once a search has run this long.
constexpr std::int32_t ANNOUNCE_AFTER_MS = 3000;
constexpr std::uint64_t FIRST_ITERATION_NODES = 200000;

int reductions[64][64];  // [depth][move number], in 1024ths of a ply

inline int reduction(int depth, int move_count) { return reductions[depth < 63 ? depth : 63][move_count < 63 ? move_count : 63]; }

// Moves are made without the attack maps; the network's record of the child
// is only noted (it is brought up to date when the child is evaluated). A
// take-back restores the pieces, and the occupancy, which in_check and the
// exchange evaluation read, with them.
template <color us, typename KeyHook> inline void make_move(Worker& w, Move m, KeyHook hook) {
    if (w.search->network) nnue_stack_push(w.nnue, w.board, m);
    makemove_make<us, MAPS_NONE>(w.board, m, hook);
}
template <color them> inline void take_back(Worker& w, Move m) {
    makemove_takeback<them>(w.board, m);
    board_detail::refresh_occupancy(w.board);
    if (w.search->network) nnue_stack_pop(w.nnue);
}
template <color us> inline void make_pass(Worker& w) {
    if (w.search->network) nnue_stack_push_pass(w.nnue);
    makemove_make_pass<us>(w.board);
}
template <color them> inline void take_back_pass(Worker& w) {
    makemove_takeback_pass<them>(w.board);
    board_detail::refresh_occupancy(w.board);
    if (w.search->network) nnue_stack_pop(w.nnue);
}

// The king of side c is attacked, read from the pieces alone.
template <color c> inline bool in_check(const Board& b) {
    constexpr color them = opponent(c);
    const Side& t = b.sides[them];
    const int king = bb_lowest(b.sides[c].pieces[KING]);
    const Bitboard all = b.sides[WHITE].occupied | b.sides[BLACK].occupied;
    const Bitboard square = bb_square(king);
    return (oracle_knight_attacks[king] & t.pieces[KNIGHT]) != 0 ||
           ((bb_pawn_attacks_a<c>(square) | bb_pawn_attacks_h<c>(square)) & t.pieces[PAWN]) != 0 ||
           (bb_bishop_attacks(king, all) & (t.pieces[BISHOP] | t.pieces[QUEEN])) != 0 ||
           (bb_rook_attacks(king, all) & (t.pieces[ROOK] | t.pieces[QUEEN])) != 0 ||
           (oracle_king_attacks[king] & t.pieces[KING]) != 0;
}

// The moving piece attacks the other king from its target square (a
// discovered check is not seen).
template <color us> inline bool gives_direct_check(const Board& b, Move m) {
    constexpr color them = opponent(us);
    const int from = move_from(m), to = move_to(m);
    const Bitboard king = b.sides[them].pieces[KING];
    const Bitboard all = ((b.sides[WHITE].occupied | b.sides[BLACK].occupied) ^ bb_square(from)) | bb_square(to);
    const piecetype piece = move_promotion(m) != 0 ? static_cast<piecetype>(move_promotion(m)) : b.squares[from];
    switch (piece) {
        case PAWN: return ((bb_pawn_attacks_a<us>(bb_square(to)) | bb_pawn_attacks_h<us>(bb_square(to))) & king) != 0;
        case KNIGHT: return (oracle_knight_attacks[to] & king) != 0;
        case BISHOP: return (bb_bishop_attacks(to, all) & king) != 0;
        case ROOK: return (bb_rook_attacks(to, all) & king) != 0;
        case QUEEN: return (bb_queen_attacks(to, all) & king) != 0;
        default: return false;
    }
}

inline bool has_pieces(const Board& b, color c) {
    const Side& s = b.sides[c];
    return (s.pieces[QUEEN] | s.pieces[ROOK] | s.pieces[BISHOP] | s.pieces[KNIGHT]) != 0;
}

// Bare kings, or a lone minor piece: no side can ever mate.
inline bool no_side_can_win(const Board& b) {
    const Side& w = b.sides[WHITE];
    const Side& k = b.sides[BLACK];
    if ((w.pieces[PAWN] | k.pieces[PAWN] | w.pieces[ROOK] | k.pieces[ROOK] | w.pieces[QUEEN] | k.pieces[QUEEN]) != 0)
        return false;
    return bb_count(w.pieces[BISHOP] | w.pieces[KNIGHT] | k.pieces[BISHOP] | k.pieces[KNIGHT]) <= 1;
}

// An earlier position of the game or of the search line with the same side
// to move, since the last capture or pawn move and since the last null move.
inline bool repeats(const Board& b, const Ply* p) {
    const int reach = b.halfmove_clock < p->plies_from_null ? b.halfmove_clock : p->plies_from_null;
    const std::uint64_t key = b.history[b.ply].hash;
    for (int back = 4; back <= reach; back += 2)
        if (b.history[static_cast<std::uint8_t>(b.ply - back)].hash == key) return true;
    return false;
}

// A draw by the fifty-move rule (unless the side to move is mated), by
// repetition or by material.
template <color us> inline bool is_draw(NodeMaps& maps, bool checked, const Ply* p) {
    const Board& b = maps.b;
    if (b.halfmove_clock >= 100) {
        if (!checked) return true;
        maps.need();
        return movegen_count<us>(b) > 0;
    }
    return repeats(b, p) || no_side_can_win(b);
}

// A draw's score from the side to move: Contempt, scaled by the game phase,
// against the side to move at the root.
template <color us> inline int draw_score(const Board& b) {
    const int phase = b.sides[WHITE].phase + b.sides[BLACK].phase;
    const int score = configured_contempt.load(std::memory_order_relaxed) * phase / FULL_PHASE;
    return us == b.root_color ? -score : score;
}

template <color us> inline int raw_evaluation(Worker& w, NodeMaps& maps) {
    if (w.search->network) return clamp_eval(nnue_stack_evaluate(w.nnue, us, nnue_network()));
    std::int16_t score;
    if (!eval_cached(w.caches->scores, w.board, score)) {
        maps.need();
        score = eval_evaluate(w.board, w.caches->pawns, w.caches->scores);
    }
    return clamp_eval(score);
}

template <color us> inline int corrected(const Worker& w, int raw) {
    if constexpr (!has(FEATURE_CORRECTION)) return raw;
    return clamp_eval(raw + w.histories.pawn_correction[us][correction_slot(w.board)] / CORRECTION_GRAIN);
}

#ifdef VELTRANE_SYZYGY
// The endgame tables' value of the node from the side to move, with how far
// it binds: a win is a lower bound (a mate may be nearer), a loss an upper one.
template <color us> bool tablebase_value(const Board& b, int ply, int& score, Bound& bound) {
    const TablebaseWdl wdl = tablebases_probe_wdl(b);
    if (wdl == TABLEBASE_FAILED) return false;
    const int draw = draw_score<us>(b);
    switch (wdl) {
        case TABLEBASE_WIN: score = SCORE_WIN - ply, bound = BOUND_LOWER; break;
        case TABLEBASE_LOSS: score = -SCORE_WIN + ply, bound = BOUND_UPPER; break;
        case TABLEBASE_CURSED_WIN: score = draw + 1, bound = BOUND_EXACT; break;
        case TABLEBASE_BLESSED_LOSS: score = draw - 1, bound = BOUND_EXACT; break;
        default: score = draw, bound = BOUND_EXACT; break;
    }
    return true;
}
#endif

inline bool halted(const Worker& w) { return w.search->halt.load(std::memory_order_relaxed); }

std::uint64_t total_nodes(const SharedSearch& s) {
    std::uint64_t sum = 0;
    for (int i = 0; i < s.thread_count; ++i) sum += s.workers[i]->nodes.load(std::memory_order_relaxed);
    return sum;
}

// The main thread's look at the limits; with one thread a node limit is
// met exactly.
void poll(Worker& w) {
    SharedSearch& s = *w.search;
    const std::uint64_t mine = w.nodes.load(std::memory_order_relaxed);
    w.next_poll = mine + POLL_NODES;
    // The first iteration always completes, so that the answer was searched;
    // only a first iteration grown huge gives way.
    if (w.completed_depth == 0 && mine < FIRST_ITERATION_NODES) return;
    if (s.outside_stop != nullptr && s.outside_stop->load(std::memory_order_relaxed))
        s.halt.store(true, std::memory_order_relaxed);
    if (s.node_limit != 0) {
        const std::uint64_t all = total_nodes(s);
        if (all >= s.node_limit) s.halt.store(true, std::memory_order_relaxed);
        else if (s.node_limit - all < POLL_NODES)
            w.next_poll = mine + (s.node_limit - all);
    }
    if (s.clock && is_in_time_manage_mode.load(std::memory_order_relaxed)) {
        const std::int32_t hard = selective_hard_ms.load(std::memory_order_relaxed);
        if (hard >= 0 && time_elapsed_ms(start.load(std::memory_order_relaxed)) >= hard)
            s.halt.store(true, std::memory_order_relaxed);
    }
}

inline bool check_stop(Worker& w) {
    if (w.index == 0 && w.nodes.load(std::memory_order_relaxed) >= w.next_poll) poll(w);
    return halted(w);
}

// Every node is counted, starts with an empty line and raises the selective
// depth; true when the search must end now.
template <bool pv_node> inline bool enter_node(Worker& w, int ply) {
    count_node(w);
    if (pv_node) w.pv_length[ply] = ply;
    if (ply > w.seldepth) w.seldepth = ply;
    return check_stop(w);
}

// A position where the line ends unsearched: a draw, or the deepest ply (its evaluation).
template <color us> inline bool line_ends(Worker& w, NodeMaps& maps, bool checked, const Ply* ss, int ply, int& score) {
    if (is_draw<us>(maps, checked, ss)) {
        score = draw_score<us>(w.board);
        return true;
    }
    if (ply < MAX_PLY - 1) return false;
    score = checked ? draw_score<us>(w.board) : corrected<us>(w, raw_evaluation<us>(w, maps));
    return true;
}

// Fetches the child's table bucket (and, for a quiescence child, its
// evaluation caches' slots) while the make rebuilds the attack maps.
struct PrefetchChild {
    const Worker& w;
    bool quiescence;
    void operator()(std::uint64_t key) const {
        table_prefetch(*w.search->table, key);
        if (quiescence) eval_prefetch(w.caches->scores, w.caches->pawns, w.board, key);
    }
};

// The child's principal variation behind the move.
inline void update_pv(Worker& w, int ply, Move m) {
    w.pv[ply][ply] = m;
    int length = w.pv_length[ply + 1];
    if (length < ply + 1) length = ply + 1;
    for (int i = ply + 1; i < length; ++i) w.pv[ply][i] = w.pv[ply + 1][i];
    w.pv_length[ply] = length;
}

// Records the move made at this ply for the plies below it: the
// continuation row they read and the null-move distance.
template <color us> inline void enter_child(Worker& w, Ply* ss, Move m, piecetype mover) {
    ss->move = m;
    ss->continuation = &w.histories.continuation[piece_square(piece_index(us, mover), move_target_square(m))];
    (ss + 1)->plies_from_null = ss->plies_from_null + 1;
}

inline int history_bonus(int depth) {
    const int bonus = HISTORY_BONUS_SLOPE * depth - HISTORY_BONUS_BASE;
    return bonus > HISTORY_BONUS_MAX ? HISTORY_BONUS_MAX : bonus;
}

template <color us> void update_quiet(Worker& w, Ply* ss, Move m, piecetype mover, int bonus, Bitboard threats) {
    history_gravity(w.histories.quiet[us][threat_index(m, threats)][quiet_index(m)], bonus);
    const int at = piece_square(piece_index(us, mover), move_target_square(m));
    if constexpr (has(FEATURE_CONTINUATION)) {
        for (int back : {1, 2, 4}) {
            ContinuationRow* row = (ss - back)->continuation;
            if (row != nullptr) history_gravity((*row)[at], bonus);
        }
    }
}

template <color us> void update_capture(Worker& w, Move m, int bonus) {
    const Board& b = w.board;
    const piecetype victim = captured_kind(b, m);
    if (victim == EMPTY) return;  // a plain queen promotion
    history_gravity(w.histories.capture[piece_index(us, b.squares[move_from(m)])][move_to(m)][victim], bonus);
}

// A cut-off: the move that made it gains, the moves tried before it lose.
template <color us> void update_histories(Worker& w, Ply* ss, Picker<us>& picker, Move best, int depth, const Move* quiets,
                                          int quiet_count, const Move* captures, int capture_count) {
    const Board& b = w.board;
    const int bonus = history_bonus(depth);
    if (!move_is_noisy(b, best)) {
        const Bitboard threats = picker.threats();
        update_quiet<us>(w, ss, best, b.squares[move_from(best)], bonus, threats);
        for (int i = 0; i < quiet_count; ++i)
            update_quiet<us>(w, ss, quiets[i], b.squares[move_from(quiets[i])], -bonus, threats);
        if (ss->killers[0] != best) {
            ss->killers[1] = ss->killers[0];
            ss->killers[0] = best;
        }
        const Ply* parent = ss - 1;
        if (parent->move != NO_MOVE && parent->move != NULL_MOVE) {
            const int prev_square = move_target_square(parent->move);
            const piecetype prev_piece = b.squares[prev_square];
            if (prev_piece != EMPTY) w.histories.counter[piece_square(piece_index(opponent(us), prev_piece), prev_square)] = best;
        }
    } else {
        update_capture<us>(w, best, bonus);
    }
    for (int i = 0; i < capture_count; ++i) update_capture<us>(w, captures[i], -bonus);
}

template <color us> void update_correction(Worker& w, int depth, int diff) {
    std::int16_t& entry = w.histories.pawn_correction[us][correction_slot(w.board)];
    int bonus = diff * depth * CORRECTION_GRAIN / 8;
    if (bonus > CORRECTION_MAX / 4) bonus = CORRECTION_MAX / 4;
    if (bonus < -CORRECTION_MAX / 4) bonus = -CORRECTION_MAX / 4;
    entry = static_cast<std::int16_t>(entry + bonus - entry * std::abs(bonus) / CORRECTION_MAX);
}

RootMove* find_root_move(Worker& w, Move m) {
    for (int i = w.pv_index; i < w.root_count; ++i)
        if (w.root[i].move == m) return &w.root[i];
    return &w.root[w.pv_index];
}

Move counter_move(const Worker& w, const Ply* ss) {
    const Move prev = (ss - 1)->move;
    if (prev == NO_MOVE || prev == NULL_MOVE) return NO_MOVE;
    const int square = move_target_square(prev);
    const piecetype piece = w.board.squares[square];
    if (piece == EMPTY) return NO_MOVE;
    return w.histories.counter[piece_square(piece_index(w.board.side_to_move == WHITE ? BLACK : WHITE, piece), square)];
}

template <color us> void prepare_picker(Picker<us>& picker, const Worker& w, const Ply* ss) {
    picker.back1 = (ss - 1)->continuation;
    picker.back2 = (ss - 2)->continuation;
    if constexpr (!has(FEATURE_CONTINUATION)) picker.back1 = picker.back2 = nullptr;
    picker.killer1 = ss->killers[0];
    picker.killer2 = ss->killers[1];
    picker.counter = counter_move(w, ss);
}

template <color us, NodeKind kind> int quiesce(Worker& w, int ply, int alpha, int beta);

// --------------------------------------------------------------- quiescence

template <color us, NodeKind kind> int quiesce(Worker& w, int ply, int alpha, int beta) {
    constexpr color them = opponent(us);
    constexpr bool pv_node = kind == NODE_PV;
    Board& b = w.board;
    Ply* ss = w.ply_at(ply);
    if (enter_node<pv_node>(w, ply)) return 0;

    NodeMaps maps{b};
    const bool checked = in_check<us>(b);
    if (int score; line_ends<us>(w, maps, checked, ss, ply, score)) return score;

    const std::uint64_t key = b.history[b.ply].hash;
    TableHit hit;
    TableEntry* slot = table_probe(*w.search->table, key, ply, hit);
    if (!pv_node && hit.found && hit.score != SCORE_NONE && (hit.bound & (hit.score >= beta ? BOUND_LOWER : BOUND_UPPER)))
        return hit.score;

    int best, raw_eval = SCORE_NONE;
    if (checked) {
        best = -SCORE_INFINITE;
        ss->static_eval = SCORE_NONE;
    } else {
        raw_eval = hit.found && hit.eval != SCORE_NONE ? hit.eval : raw_evaluation<us>(w, maps);
        best = ss->static_eval = corrected<us>(w, raw_eval);
        if (has(FEATURE_TABLE_EVAL) && hit.found && hit.score != SCORE_NONE &&
            (hit.bound & (hit.score > best ? BOUND_LOWER : BOUND_UPPER)))
            best = hit.score;
        if (best >= beta) {
            if (!hit.found)
                table_store(*w.search->table, slot, key, best, raw_eval, DEPTH_NONE, BOUND_LOWER, NO_MOVE, false, ply);
            return best;
        }
        if (best > alpha) alpha = best;
    }

    Picker<us> picker(b, maps, w.histories, hit.move, checked, false);
    if (checked) prepare_picker<us>(picker, w, ss);
    Move best_move = NO_MOVE;
    int move_count = 0;
    // The next move is chosen ahead, so that its child's bucket arrives while
    // this move is searched; not after the table move, which may make the
    // generation needless.
    Move upcoming = picker.next(false);
    // Most of these nodes search one move or none: the first child's bucket
    // is fetched at once, with those of the other captures, whose order is
    // not settled yet.
    if (upcoming != NO_MOVE) table_prefetch(*w.search->table, makemove_likely_key<us>(b, upcoming));
    for (int i = picker.capture_at; i < picker.capture_count; ++i)
        table_prefetch(*w.search->table, makemove_likely_key<us>(b, picker.captures[i].move));
    bool have_upcoming = true;
    for (;;) {
        if (!have_upcoming) upcoming = picker.next(false);
        const Move m = upcoming;
        if (m == NO_MOVE) break;
        have_upcoming = picker.kind != PICKED_TABLE;
        if (have_upcoming) {
            upcoming = picker.next(false);
            if (upcoming != NO_MOVE) table_prefetch(*w.search->table, makemove_likely_key<us>(b, upcoming));
        }
        ++move_count;
        if (has(FEATURE_QUIESCENCE_SEE) && !checked && best > -SCORE_WIN_IN_MAX && !see_at_least(b, m, QS_SEE_THRESHOLD))
            continue;
        const piecetype mover = b.squares[move_from(m)];
        make_move<us>(w, m, PrefetchChild{w, true});
        if (m == picker.table_move && in_check<us>(b)) {  // the table's move leaves the king attacked
            take_back<them>(w, m);
            --move_count;
            continue;
        }
        maps.spoil();
        enter_child<us>(w, ss, m, mover);
        const int score = -quiesce<them, kind>(w, ply + 1, -beta, -alpha);
        take_back<them>(w, m);
        if (halted(w)) return 0;
        if (score > best) {
            best = score;
            if (score > alpha) {
                best_move = m;
                if (pv_node) update_pv(w, ply, m);
                if (score >= beta) break;
                alpha = score;
            }
        }
    }
    if (checked && move_count == 0) return mated_in(ply);
    const Bound bound = best >= beta ? BOUND_LOWER : BOUND_UPPER;
    table_store(*w.search->table, slot, key, best, raw_eval, DEPTH_QUIESCENCE, bound, best_move, false, ply);
    return best;
}

}  // namespace

void search_init_reductions() {
    for (int d = 1; d < 64; ++d)
        for (int m = 1; m < 64; ++m)
            reductions[d][m] = static_cast<int>(1024.0 * (LMR_BASE + std::log(d) * std::log(m) / LMR_DIVISOR));
}

bool search_should_stop(Worker& w) { return check_stop(w); }

// ---------------------------------------------------------------- node search

template <color us, NodeKind kind> int search_node(Worker& w, int ply, int alpha, int beta, int depth, bool cut_node) {
    constexpr color them = opponent(us);
    constexpr bool pv_node = kind != NODE_NON_PV;
    constexpr bool root = kind == NODE_ROOT;
    constexpr NodeKind child_pv = NODE_PV;
    if (depth <= 0) return quiesce < us, pv_node ? NODE_PV : NODE_NON_PV > (w, ply, alpha, beta);

    Board& b = w.board;
    Table& table = *w.search->table;
    Ply* ss = w.ply_at(ply);
    if (enter_node<pv_node>(w, ply)) return 0;

    NodeMaps maps{b};
    const bool checked = in_check<us>(b);
    if constexpr (!root) {
        if (int score; line_ends<us>(w, maps, checked, ss, ply, score)) return score;
    }
    (ss + 1)->excluded = NO_MOVE;
    // The grandchildren's killers start afresh: those left by another
    // subtree refuted other positions.
    (ss + 2)->killers[0] = (ss + 2)->killers[1] = NO_MOVE;
    const Move excluded = ss->excluded;

    // ---- the table
    const std::uint64_t key = b.history[b.ply].hash;
    TableHit hit;
    TableEntry* slot = table_probe(table, key, ply, hit);
    if (excluded != NO_MOVE) hit = TableHit{};  // a singular search asks about the other moves only
    // The children searched first, whose buckets can arrive meanwhile: the table move's and the null move's.
    if (hit.move != NO_MOVE && depth >= 2) table_prefetch(table, makemove_likely_key<us>(b, hit.move));
    if (!pv_node && !checked && depth >= NMP_MIN_DEPTH) table_prefetch(table, makemove_pass_key(b));
    const Move tt_move = root ? w.root[w.pv_index].move : hit.move;
    if (excluded == NO_MOVE) ss->table_pv = pv_node || (hit.found && hit.was_pv);
    if (!pv_node && hit.found && hit.depth >= depth && hit.score != SCORE_NONE && b.halfmove_clock < 90 &&
        (hit.bound & (hit.score >= beta ? BOUND_LOWER : BOUND_UPPER)))
        return hit.score;

#ifdef VELTRANE_SYZYGY
    // ---- the endgame tables, right after a capture or a pawn move
    if (!root && excluded == NO_MOVE && tablebases_node_applies(b, depth)) [[unlikely]] {
        int score;
        Bound bound;
        if (tablebase_value<us>(b, ply, score, bound) &&
            (bound == BOUND_EXACT || (bound == BOUND_LOWER && score >= beta) || (bound == BOUND_UPPER && score <= alpha))) {
            table_store(table, slot, key, score, SCORE_NONE, std::min(depth + TABLEBASE_DEPTH_BONUS, MAX_PLY - 1), bound, NO_MOVE,
                        ss->table_pv, ply);
            return score;
        }
    }
#endif

    // ---- the static evaluation and whether it improves on two plies before
    int raw_eval = SCORE_NONE, eval = SCORE_NONE;
    bool improving = false;
    if (checked) {
        ss->static_eval = SCORE_NONE;
    } else if (excluded != NO_MOVE) {
        eval = ss->static_eval;  // the node this singular search belongs to evaluated it
    } else {
        raw_eval = hit.found && hit.eval != SCORE_NONE ? hit.eval : raw_evaluation<us>(w, maps);
        if (!hit.found) table_store(table, slot, key, SCORE_NONE, raw_eval, DEPTH_NONE, BOUND_NONE, NO_MOVE, ss->table_pv, ply);
        eval = ss->static_eval = corrected<us>(w, raw_eval);
        if (has(FEATURE_TABLE_EVAL) && hit.found && hit.score != SCORE_NONE &&
            (hit.bound & (hit.score > eval ? BOUND_LOWER : BOUND_UPPER)))
            eval = hit.score;
    }
    if (!checked) {
        const int before = (ss - 2)->static_eval != SCORE_NONE ? (ss - 2)->static_eval : (ss - 4)->static_eval;
        improving = before == SCORE_NONE || ss->static_eval > before;
    }

    // ---- pruning of the whole node
    if (!pv_node && !checked && excluded == NO_MOVE) {
        // reverse futility: so far above beta that no move will fall below it; the score
        // returned is only halfway there, as the margin says no more than that
        if (has(FEATURE_REVERSE_FUTILITY) && depth <= RFP_MAX_DEPTH && eval < SCORE_WIN_IN_MAX &&
            eval - RFP_MARGIN * (depth - improving) >= beta)
            return (eval + beta) / 2;
        // null move: if passing keeps us above beta, a move will too
        if (has(FEATURE_NULL_MOVE) && depth >= NMP_MIN_DEPTH && eval >= beta && (ss - 1)->move != NULL_MOVE &&
            ss->static_eval >= beta - NMP_EVAL_SLOPE * depth + NMP_EVAL_BASE && ply >= w.nmp_min_ply && has_pieces(b, us) &&
            beta > -SCORE_WIN_IN_MAX) {
            const int margin_plies = (eval - beta) / NMP_EVAL_DIVISOR;
            const int r = NMP_BASE + depth / NMP_DEPTH_DIVISOR + (margin_plies < 3 ? margin_plies : 3);
            ss->move = NULL_MOVE;
            ss->continuation = &w.histories.no_move;
            (ss + 1)->plies_from_null = 0;
            make_pass<us>(w);
            int score = -search_node<them, NODE_NON_PV>(w, ply + 1, -beta, -beta + 1, depth - r, !cut_node);
            take_back_pass<them>(w);
            maps.spoil();
            if (halted(w)) return 0;
            if (score >= beta) {
                if (score >= SCORE_WIN_IN_MAX) score = beta;
                if (w.nmp_min_ply != 0 || depth < NMP_VERIFY_DEPTH) return score;
                // verification against zugzwang: the same search without null moves near here
                w.nmp_min_ply = ply + 3 * (depth - r) / 4;
                const int verified = search_node<us, NODE_NON_PV>(w, ply, beta - 1, beta, depth - r, false);
                w.nmp_min_ply = 0;
                if (verified >= beta) return score;
            }
        }
    }

    // ---- the moves
    Picker<us> picker(b, maps, w.histories, root ? NO_MOVE : tt_move, checked, true);
    prepare_picker<us>(picker, w, ss);
    const bool tt_capture = tt_move != NO_MOVE && move_is_noisy(b, tt_move);

    const int old_alpha = alpha;
    int best = -SCORE_INFINITE;
    Move best_move = NO_MOVE;
    int move_count = 0;
    Move quiets_tried[64], captures_tried[32];
    int quiet_count = 0, capture_count = 0;
    bool skip_quiets = false;
    int root_index = w.pv_index;

    // The next move is chosen ahead, so that its child's bucket arrives
    // while this move is searched (a quiet move chosen before a pruning
    // decision meets the same decision when its turn comes); not after the
    // table move, whose cut-off may make the generation needless.
    struct Upcoming {
        Move move;
        PickedKind picked;
        int history;
    };
    // Late-move pruning prunes every quiet move from this move number on:
    // known before the next move is picked, the quiet moves are then not
    // even generated.
    const bool late_moves_pruned = has(FEATURE_LATE_MOVE_PRUNING) && depth <= LMP_MAX_DEPTH;
    const int late_move_limit = (LMP_BASE + depth * depth) / (2 - improving);
    auto quiets_pruned = [&](int count) {
        if (root || best <= -SCORE_WIN_IN_MAX || !has_pieces(b, us)) return false;
        return late_moves_pruned && count >= late_move_limit;
    };
    auto next_move = [&]() __attribute__((always_inline)) {
        if (!skip_quiets && quiets_pruned(move_count + 1)) skip_quiets = true;
        if constexpr (root) {
            const Move m = root_index < w.pv_last ? w.root[root_index++].move : NO_MOVE;
            const bool noisy = m != NO_MOVE && move_is_noisy(b, m);
            return Upcoming{m, noisy ? PICKED_CAPTURE : PICKED_QUIET, noisy || m == NO_MOVE ? 0 : picker.quiet_history(m)};
        }
        const Move m = picker.next(skip_quiets);
        // The table move is the first move, which is never reduced: it needs no history (nor the maps for it).
        const int history = picker.kind == PICKED_QUIET ? picker.history : 0;
        return Upcoming{m, picker.kind, history};
    };
    Upcoming upcoming = next_move();
    // The first child's bucket is fetched now, not only at its make: the
    // next move is picked (and maybe generated) in between.
    if (upcoming.move != NO_MOVE) table_prefetch(table, makemove_likely_key<us>(b, upcoming.move));
    bool have_upcoming = true;
    for (;;) {
        if (!have_upcoming) upcoming = next_move();
        const Upcoming current = upcoming;
        const Move m = current.move;
        if (m == NO_MOVE) break;
        have_upcoming = current.picked != PICKED_TABLE;
        if (have_upcoming) {
            upcoming = next_move();
            if (upcoming.move != NO_MOVE) table_prefetch(table, makemove_likely_key<us>(b, upcoming.move));
        }
        if (m == excluded) continue;
        ++move_count;
        const piecetype mover = b.squares[move_from(m)];
        const bool noisy = current.picked == PICKED_TABLE ? move_is_noisy(b, m) : current.picked != PICKED_QUIET;
        const bool bad_capture = current.picked == PICKED_BAD_CAPTURE;
        const int history = current.history;

        // ---- pruning of single moves
        if (!root && best > -SCORE_WIN_IN_MAX && has_pieces(b, us)) {
            const int lmr_depth = depth - 1 - reduction(depth, move_count) / 1024;
            if (!noisy) {
                if (late_moves_pruned && move_count >= late_move_limit) {
                    skip_quiets = true;
                    continue;
                }
                // A check may be a mate or win back more than it seems to give.
                if (!(has(FEATURE_CHECKS_UNPRUNED) && gives_direct_check<us>(b, m))) {
                    if (has(FEATURE_SEE_PRUNING) && lmr_depth < SEE_QUIET_DEPTH &&
                        !see_at_least(b, m, -SEE_QUIET_MARGIN * (lmr_depth > 0 ? lmr_depth : 0)))
                        continue;
                }
            } else if (has(FEATURE_SEE_PRUNING) && depth <= SEE_NOISY_DEPTH && !see_at_least(b, m, -SEE_NOISY_MARGIN * depth) &&
                       !(has(FEATURE_CHECKS_UNPRUNED) && gives_direct_check<us>(b, m))) {
                continue;
            }
        }

        // ---- extensions
        int extension = 0;
        if (has(FEATURE_SINGULAR) && !root && m == tt_move && excluded == NO_MOVE && ply < 2 * w.root_depth &&
            depth >= SINGULAR_MIN_DEPTH && hit.found && hit.score != SCORE_NONE && std::abs(hit.score) < SCORE_WIN_IN_MAX &&
            (hit.bound & BOUND_LOWER) && hit.depth >= depth - 3) {
            const int singular_beta = hit.score - SINGULAR_MARGIN * depth / 16;
            const int singular_depth = (depth - 1) / 2;
            ss->excluded = m;
            const int score = search_node<us, NODE_NON_PV>(w, ply, singular_beta - 1, singular_beta, singular_depth, cut_node);
            ss->excluded = NO_MOVE;
            maps.spoil();  // the search below left its own maps on the board
            if (halted(w)) return 0;
            if (score < singular_beta) {
                extension = 1;
                if (!pv_node && score < singular_beta - DOUBLE_EXTENSION_MARGIN &&
                    ss->double_extensions <= DOUBLE_EXTENSION_LIMIT)
                    extension = 2;
            } else if (singular_beta >= beta) {
                return singular_beta;  // multi-cut: more than one move beats beta
            } else if (hit.score >= beta) {
                extension = -1;
            } else if (cut_node) {
                extension = -1;
            }
        }

        const std::uint64_t nodes_before = w.nodes.load(std::memory_order_relaxed);
        if constexpr (root) {
            if (w.index == 0 && w.search->report && time_elapsed_ms(w.search->start_ms) > ANNOUNCE_AFTER_MS)
                report_current_move(w, depth, m, move_count);
        }
        make_move<us>(w, m, PrefetchChild{w, depth <= 1});
        if (current.picked == PICKED_TABLE && in_check<us>(b)) {  // the table's move leaves the king attacked
            take_back<them>(w, m);
            --move_count;
            continue;
        }
        maps.spoil();
        const bool gives_check = in_check<them>(b);
        enter_child<us>(w, ss, m, mover);
        (ss + 1)->double_extensions = ss->double_extensions + (extension >= 2 ? 1 : 0);
        const int new_depth = depth - 1 + extension;

        int score = 0;
        if (pv_node) w.pv_length[ply + 1] = ply + 1;  // a child searched with a null window leaves no line
        // ---- late-move reductions
        const bool reducible = !noisy || bad_capture;
        if (has(FEATURE_LMR) && depth >= 2 && move_count > 1 + root && reducible) {
            int r = reduction(depth, move_count);
            if (!pv_node) r += 1024;
            if (ss->table_pv) r -= 1024;
            if (cut_node) r += 2048;
            if (!improving) r += 1024;
            if (gives_check) r -= 1024;
            if (m == picker.killer1 || m == picker.killer2 || m == picker.counter) r -= 1024;
            if (tt_capture) r += 1024;
            if (!noisy) {
                const int by_history = history / LMR_HISTORY_DIVISOR;
                r -= by_history > LMR_HISTORY_LIMIT    ? LMR_HISTORY_LIMIT
                     : by_history < -LMR_HISTORY_LIMIT ? -LMR_HISTORY_LIMIT
                                                       : by_history;
            }
            const int reduced = new_depth - r / 1024;
            const int d = reduced < 1 ? 1 : reduced > new_depth ? new_depth : reduced;
            score = -search_node<them, NODE_NON_PV>(w, ply + 1, -(alpha + 1), -alpha, d, true);
            if (score > alpha && d < new_depth && !halted(w)) {
                score = -search_node<them, NODE_NON_PV>(w, ply + 1, -(alpha + 1), -alpha, new_depth, !cut_node);
            }
        } else if (!pv_node || move_count > 1) {
            score = -search_node<them, NODE_NON_PV>(w, ply + 1, -(alpha + 1), -alpha, new_depth, !cut_node);
        }
        if (pv_node && (move_count == 1 || (score > alpha && (root || score < beta))) && !halted(w)) {
            w.pv_length[ply + 1] = ply + 1;
            score = -search_node<them, child_pv>(w, ply + 1, -beta, -alpha, new_depth, false);
        }
        take_back<them>(w, m);
        if (halted(w)) return 0;

        if constexpr (root) {
            RootMove& rm = *find_root_move(w, m);
            rm.nodes += w.nodes.load(std::memory_order_relaxed) - nodes_before;
            if (move_count == 1 || score > alpha) {
                rm.score = score;
                rm.seldepth = w.seldepth;
                rm.bound_lower = score >= beta;
                rm.bound_upper = score <= alpha;
                rm.pv[0] = m;
                rm.pv_length = 1;
                for (int i = 1; i < w.pv_length[1]; ++i) rm.pv[rm.pv_length++] = w.pv[1][i];
            } else {
                rm.score = -SCORE_INFINITE;
            }
        }

        if (score > best) {
            best = score;
            if (score > alpha) {
                best_move = m;
                if (pv_node && !root) update_pv(w, ply, m);
                if (score >= beta) break;
                alpha = score;
            }
        }
        if (m != best_move) {
            if (!noisy && quiet_count < 64) quiets_tried[quiet_count++] = m;
            else if (noisy && capture_count < 32)
                captures_tried[capture_count++] = m;
        }
    }

    if (move_count == 0) return excluded != NO_MOVE ? alpha : checked ? mated_in(ply) : draw_score<us>(b);

    if (best >= beta && best_move != NO_MOVE)
        update_histories<us>(w, ss, picker, best_move, depth, quiets_tried, quiet_count, captures_tried, capture_count);

    const Bound bound = best >= beta ? BOUND_LOWER : (pv_node && best > old_alpha) ? BOUND_EXACT : BOUND_UPPER;
    if (has(FEATURE_CORRECTION) && !checked && excluded == NO_MOVE && (best_move == NO_MOVE || !move_is_noisy(b, best_move)) &&
        !is_decisive(best) && !(bound == BOUND_LOWER && best <= ss->static_eval) &&
        !(bound == BOUND_UPPER && best >= ss->static_eval))
        update_correction<us>(w, depth, best - ss->static_eval);
    if (excluded == NO_MOVE && !(root && w.pv_index > 0))
        table_store(table, slot, key, best, raw_eval, depth, bound, best_move, ss->table_pv, ply);
    return best;
}

template int search_node<WHITE, NODE_ROOT>(Worker&, int, int, int, int, bool);
template int search_node<BLACK, NODE_ROOT>(Worker&, int, int, int, int, bool);
template int search_node<WHITE, NODE_PV>(Worker&, int, int, int, int, bool);
template int search_node<BLACK, NODE_PV>(Worker&, int, int, int, int, bool);
template int search_node<WHITE, NODE_NON_PV>(Worker&, int, int, int, int, bool);
template int search_node<BLACK, NODE_NON_PV>(Worker&, int, int, int, int, bool);

}  // namespace selective
