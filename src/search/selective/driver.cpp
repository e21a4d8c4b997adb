// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search's driver: iterative deepening with aspiration windows
// and MultiPV lines on every thread (the helpers fill the shared table), the
// main thread's decisions when to stop, and its answer.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "board/clock.h"
#include "board/movegen.h"
#include "board/piece_values.h"
#include "board/position.h"
#include "eval/eval.h"
#include "eval/nnue/nnue_active.h"
#include "search/search.h"
#include "search/selective/features.h"
#include "search/selective/node.h"
#include "search/selective/report.h"
#include "search/selective/selective.h"
#include "search/selective/tuning.h"
#include "search/table_memory.h"
#ifdef VELTRANE_SYZYGY
#include "search/tablebases.h"
#endif
#include "time/budget.h"
#include "time/selective_budget.h"

namespace selective {

namespace {

// The root move being searched is announced once a search has run this long.
constexpr std::int32_t ANNOUNCE_AFTER_MS = 3000;

// ------------------------------------------------------------- the workers

// The workers of the searches that "go" starts, by thread number; each is
// made when a search first needs it and kept, histories and all.
std::unique_ptr<Worker> pool[SEARCH_MAX_THREADS];
Table uci_table;
std::atomic<int> last_thread_count{0};  // the threads of the latest search, whose nodes "info" sums

Worker& pool_worker(int index) {
    if (!pool[index]) pool[index] = std::make_unique<Worker>();
    return *pool[index];
}

void clear_histories(Worker& w) { std::memset(&w.histories, 0, sizeof w.histories); }

// The reduction table, built before the first search of the process.
void prepare_tables() {
    static const bool ready = (search_init_reductions(), true);
    (void)ready;
}

// The root's moves in generation order, those of "searchmoves" only.
void collect_root_moves(SharedSearch& s, const Board& board, const SearchLimits& limits) {
    MoveEntry list[MAX_MOVES];
    const int n = movegen_legal(board, list);
    s.root_move_count = 0;
    for (int i = 0; i < n; ++i) {
        const Move m = entry_move(list[i]);
        bool allowed = !limits.root_filtered;
        for (int j = 0; j < limits.root_move_count && !allowed; ++j) allowed = limits.root_moves[j] == m;
        if (allowed) s.root_moves[s.root_move_count++] = m;
    }
    s.root_in_tables = false;
#ifdef VELTRANE_SYZYGY
    // A root in the tables: only the moves that keep its best outcome are searched.
    if (s.root_move_count > 0 && tablebases_root_applies(board)) {
        const TablebaseWdl outcome = tablebases_rank_root(board, s.root_moves, s.root_move_count);
        if (outcome != TABLEBASE_FAILED) {
            const int phase = board.sides[WHITE].phase + board.sides[BLACK].phase;
            const int draw = -configured_contempt.load(std::memory_order_relaxed) * phase / FULL_PHASE;
            s.root_in_tables = true;
            s.root_table_score = outcome == TABLEBASE_WIN            ? SCORE_WIN
                                 : outcome == TABLEBASE_LOSS         ? -SCORE_WIN
                                 : outcome == TABLEBASE_CURSED_WIN   ? draw + 1
                                 : outcome == TABLEBASE_BLESSED_LOSS ? draw - 1
                                                                     : draw;
        }
    }
#endif
}

void prepare_worker(Worker& w, SharedSearch& s, const Board& board, int index) {
    w.search = &s;
    w.index = index;
    std::memcpy(&w.board, &board, sizeof board);
    makemove_genmaps(w.board);
    w.board.root_color = board.side_to_move;
    w.caches = s.caches != nullptr ? &s.caches[index] : &search_eval_caches[index];
    w.nodes.store(0, std::memory_order_relaxed);
    w.next_poll = 0;
    w.seldepth = 0;
    w.root_depth = 0;
    w.completed_depth = 0;
    w.nmp_min_ply = 0;
    w.pv_index = 0;
    w.root_count = s.root_move_count;
    for (int i = 0; i < w.root_count; ++i) {
        w.root[i] = RootMove{};
        w.root[i].move = s.root_moves[i];
    }
    for (Ply& p : w.stack) p = Ply{};
    // The game's positions before the root count for repetitions back to the last capture or pawn move.
    w.ply_at(0)->plies_from_null = board.halfmove_clock < MAX_PLY ? board.halfmove_clock : MAX_PLY;
    if (s.network) nnue_stack_reset(w.nnue, w.board, nnue_network());
}

// Best first, equal scores in their order (an insertion sort: std::stable_sort
// would take memory for a buffer, and no search allocates).
void sort_root_moves(RootMove* first, RootMove* last) {
    for (RootMove* i = first + 1; i < last; ++i) {
        if (i->score <= (i - 1)->score) continue;
        RootMove moving = *i;
        RootMove* j = i;
        for (; j > first && (j - 1)->score < moving.score; --j) *j = *(j - 1);
        *j = moving;
    }
}

// ------------------------------------------------------- time per iteration

// What the main thread remembers between iterations to judge whether the
// search has settled.
struct Settling {
    Move best = NO_MOVE;
    int stability = 0;
    int scores[MAX_PLY + 1];
};

std::uint64_t root_nodes(const Worker& w) {
    std::uint64_t sum = 0;
    for (int i = 0; i < w.root_count; ++i) sum += w.root[i].nodes;
    return sum;
}

// After an iteration of a search on the clock: past the soft bound, scaled by
// how settled the best move is, how much of the work it took and whether the
// score is falling, no further iteration starts.
bool soft_bound_passed(const Worker& w, Settling& settle, int depth) {
    const RootMove& best = w.root[0];
    settle.stability = best.move == settle.best ? settle.stability + 1 : 0;
    settle.best = best.move;
    settle.scores[depth] = best.score;
    if (!w.search->clock || !is_in_time_manage_mode.load(std::memory_order_relaxed)) return false;
    const std::int32_t soft = selective_soft_ms.load(std::memory_order_relaxed);
    if (soft < 0) return false;
    double scale = 1.25 - 0.05 * std::min(settle.stability, 10);
    if (depth >= 4 && !is_decisive(best.score)) {
        const int drop = settle.scores[depth - 3] - best.score;
        scale *= std::clamp(1.0 + 0.015 * drop, 0.8, 1.5);
    }
    const std::uint64_t all = root_nodes(w);
    if (all > 0 && depth >= 6) {
        const double share = static_cast<double>(best.nodes) / static_cast<double>(all);
        scale *= std::max(0.5, 2.0 * (1.0 - share) + 0.4);
    }
    return time_elapsed_ms(start.load(std::memory_order_relaxed)) > static_cast<std::int32_t>(soft * scale);
}

// "go mate n": a mate in n moves or fewer is proven.
bool mate_goal_met(const Worker& w) {
    const int n = w.search->limits->mate;
    return n > 0 && w.root[0].score >= mate_in(2 * n - 1) && !w.root[0].bound_lower;
}

// ------------------------------------------------------ iterative deepening

template <color us> int search_window(Worker& w, int depth) {
    RootMove& line = w.root[w.pv_index];
    const int previous = line.average_score;
    int delta = ASPIRATION_WINDOW;
    int alpha = -SCORE_INFINITE, beta = SCORE_INFINITE;
    if (has(FEATURE_ASPIRATION) && depth >= ASPIRATION_MIN_DEPTH && previous != -SCORE_INFINITE && !is_decisive(previous)) {
        alpha = std::max(previous - delta, -SCORE_INFINITE);
        beta = std::min(previous + delta, SCORE_INFINITE);
    }
    for (;;) {
        const int score = search_node<us, NODE_ROOT>(w, 0, alpha, beta, depth, false);
        sort_root_moves(w.root + w.pv_index, w.root + w.root_count);
        if (w.search->halt.load(std::memory_order_relaxed)) return score;
        const bool failed = score <= alpha || score >= beta;
        if (failed && w.index == 0 && w.search->report && time_elapsed_ms(w.search->start_ms) > ANNOUNCE_AFTER_MS)
            report_bound(w, depth, w.pv_index);
        if (score <= alpha) {
            beta = (alpha + beta) / 2;
            alpha = std::max(score - delta, -SCORE_INFINITE);
        } else if (score >= beta) {
            beta = std::min(score + delta, SCORE_INFINITE);
        } else {
            return score;
        }
        delta += delta / 2;
        if (delta > 1000) alpha = -SCORE_INFINITE, beta = SCORE_INFINITE;
    }
}

template <color us> void iterate(Worker& w) {
    SharedSearch& s = *w.search;
    const SearchLimits& limits = *s.limits;
    const bool main = w.index == 0;
    const int lines = main ? std::min(limits.multipv, w.root_count) : 1;
    const int max_depth = std::min<int>(limits.max_depth, MAX_PLY - 8);
    Settling settle{};
    Move reported = NO_MOVE;
    for (int depth = 1; depth <= max_depth; ++depth) {
        if (s.halt.load(std::memory_order_relaxed)) break;
        w.root_depth = depth;
        for (int i = 0; i < w.root_count; ++i) w.root[i].previous_score = w.root[i].score;
        for (w.pv_index = 0; w.pv_index < lines; ++w.pv_index) {
            w.pv_last = w.root_count;
            w.seldepth = 0;
            search_window<us>(w, depth);
            sort_root_moves(w.root, w.root + w.pv_index + 1);
            if (s.halt.load(std::memory_order_relaxed)) break;
        }
        const bool complete = !s.halt.load(std::memory_order_relaxed);
        if (complete) {
            w.completed_depth = depth;
            for (int i = 0; i < w.root_count; ++i) {
                RootMove& rm = w.root[i];
                // Only a move searched to a score of its own this iteration moves its average: the
                // others failed low and hold no score, and a window around theirs would be far off.
                if (rm.score == -SCORE_INFINITE) continue;
                rm.average_score = rm.average_score == -SCORE_INFINITE ? rm.score : (2 * rm.score + rm.average_score) / 3;
            }
        }
        if (!main) continue;
        if (complete && s.report) report_iteration(w, depth, lines);
        if (complete) reported = w.root[0].move;
        if (!complete) {
            // The interrupted iteration found a new best move to its full depth: that is the answer, so it is shown.
            const RootMove& best = w.root[0];
            if (s.report && lines == 1 && best.move != reported && best.score != -SCORE_INFINITE && !best.bound_lower &&
                !best.bound_upper)
                report_iteration(w, depth, 1);
            break;
        }
        if (mate_goal_met(w) || soft_bound_passed(w, settle, depth)) break;
    }
}

template <color us> void run_helper(Worker* w) { iterate<us>(*w); }

// The helpers of one search: started with it, stopped and joined before the
// main thread answers.
template <color us> class HelperCrew {
public:
    HelperCrew(SharedSearch& s, int wanted) : s_(s) {
        for (; started_ < wanted; ++started_) {
            try {
                threads_[started_] = std::thread(run_helper<us>, s.workers[started_ + 1]);
            } catch (const std::system_error&) {
                break;
            }
        }
        if (started_ < wanted)
            search_print_lines("info string cannot start %d of %d helper threads, searching with %d threads\n", wanted - started_,
                               wanted, started_ + 1);
    }
    ~HelperCrew() { stop_and_join(); }
    void stop_and_join() {
        s_.halt.store(true, std::memory_order_relaxed);
        for (int i = 0; i < started_; ++i)
            if (threads_[i].joinable()) threads_[i].join();
    }

private:
    SharedSearch& s_;
    std::thread threads_[SEARCH_MAX_THREADS - 1];
    int started_ = 0;
};

// The answer and its lines from the main thread's root moves.
void fill_result(Worker& w, SearchResult& result) {
    const SharedSearch& s = *w.search;
    result.nodes = report_total_nodes(s);
    result.depth = static_cast<std::uint8_t>(w.completed_depth);
    result.line_count = std::min(s.limits->multipv, w.root_count);
    for (int i = 0; i < result.line_count; ++i)
        result.lines[i] = RootLine{w.root[i].move, static_cast<std::int16_t>(w.root[i].score)};
    result.move = w.root_count > 0 ? w.root[0].move : NO_MOVE;
    result.ponder = NO_MOVE;
    if (w.root_count > 0) {
        Move line[MAX_PLY + 4];
        if (report_printed_line(w, w.root[0], line) >= 2) result.ponder = line[1];
    }
}

// A root without a move to search: mate, stalemate, or "searchmoves" that
// name none.
template <color us> void report_no_move(const SharedSearch& s, const Board& b) {
    if (!s.report) return;
    const bool mated = !s.limits->root_filtered && (b.sides[us].pieces[KING] & b.sides[opponent(us)].attacks) != 0;
    search_print_lines("info depth 0 score %s\n", mated ? "mate 0" : "cp 0");
}

template <color us> void run_search(SharedSearch& s, const Board& board, SearchResult& result) {
    collect_root_moves(s, board, *s.limits);
    for (int i = 0; i < s.thread_count; ++i) prepare_worker(*s.workers[i], s, board, i);
    Worker& main = *s.workers[0];
    if (s.root_move_count == 0) {
        report_no_move<us>(s, main.board);
        fill_result(main, result);
        return;
    }
    HelperCrew<us> helpers(s, s.thread_count - 1);
    iterate<us>(main);
    helpers.stop_and_join();
    fill_result(main, result);
}

}  // namespace

}  // namespace selective

using namespace selective;

// ----------------------------------------------------------- the UCI search

SearchResult selective_search_with_limits(const Board& board, const SearchLimits& limits, bool report,
                                          const std::atomic<bool>* hold, std::int32_t threads, bool uci_fields) {
    prepare_tables();
    std::size_t bytes = 0;
    void* memory = transpositions_block(bytes);
    table_attach(uci_table, memory, bytes);
    table_new_search(uci_table);

    SharedSearch s;
    s.table = &uci_table;
    s.limits = &limits;
    s.outside_stop = &async_is_stop_command_given;
    s.clock = true;
    s.network = nnue_enabled.load();
    s.node_limit = limits.nodes;
    s.start_ms = time_now_ms();
    s.report = report;
    s.uci_fields = uci_fields;
    s.thread_count = threads < 1 ? 1 : threads;
    Worker* workers[SEARCH_MAX_THREADS];
    for (int i = 0; i < s.thread_count; ++i) workers[i] = &pool_worker(i);
    s.workers = workers;
    last_thread_count.store(s.thread_count);

#ifdef VELTRANE_SYZYGY
    tablebases_reset_hits();
#endif
    SearchResult result{};
    with_side_to_move(board, [&]<color us>() { run_search<us>(s, board, result); });

    // a search that must not answer before "stop" (go infinite, pondering)
    while (hold != nullptr && hold->load() && !async_is_stop_command_given.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    time_budget_close();
    selective_soft_ms.store(-1);
    selective_hard_ms.store(-1);
    search_finish_flags();
    if (report) parsing_printbestmove(result.move, result.ponder);
    return result;
}

std::uint64_t selective_node_count() {
    std::uint64_t sum = 0;
    const int threads = last_thread_count.load();
    for (int i = 0; i < threads; ++i) sum += pool[i]->nodes.load(std::memory_order_relaxed);
    return sum;
}

void selective_new_game() {
    for (std::unique_ptr<Worker>& w : pool)
        if (w) {
            clear_histories(*w);
            for (Ply& p : w->stack) p = Ply{};
        }
}

// --------------------------------------------------- independent searches

struct SelectiveInstance {
    Table table;
    void* memory = nullptr;
    std::size_t bytes = 0;
    std::unique_ptr<Worker> worker;
    // Its own evaluation caches: instances on other threads never share one.
    std::unique_ptr<SearchEvalCaches> caches;
};

SelectiveInstance* selective_instance_create(int hash_mb) {
    prepare_tables();
    auto instance = std::make_unique<SelectiveInstance>();
    instance->bytes = static_cast<std::size_t>(hash_mb < 1 ? 1 : hash_mb) << 20;
    instance->memory = table_memory_allocate(instance->bytes);
    if (instance->memory == nullptr) return nullptr;
    table_attach(instance->table, instance->memory, instance->bytes);
    instance->worker = std::make_unique<Worker>();
    instance->caches = std::make_unique<SearchEvalCaches>();
    return instance.release();
}

void selective_instance_destroy(SelectiveInstance* instance) {
    if (instance == nullptr) return;
    table_memory_release(instance->memory, instance->bytes);
    delete instance;
}

void selective_instance_new_game(SelectiveInstance& instance) {
    std::memset(instance.memory, 0, instance.bytes);
    clear_histories(*instance.worker);
}

SelectivePick selective_instance_search(SelectiveInstance& instance, const Board& board, std::uint64_t nodes, int max_depth) {
    table_new_search(instance.table);
    SearchLimits limits;
    limits.max_depth = static_cast<std::uint8_t>(std::clamp(max_depth, 1, MAX_PLY - 8));
    SharedSearch s;
    s.table = &instance.table;
    s.limits = &limits;
    s.node_limit = nodes;
    s.network = nnue_enabled.load();
    s.start_ms = time_now_ms();
    Worker* workers[1] = {instance.worker.get()};
    s.workers = workers;
    s.caches = instance.caches.get();
    SearchResult result{};
    with_side_to_move(board, [&]<color us>() { run_search<us>(s, board, result); });
    const Worker& w = *instance.worker;
    return SelectivePick{result.move, w.root_count > 0 ? w.root[0].score : 0, result.nodes, w.completed_depth};
}
