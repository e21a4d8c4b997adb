// SPDX-License-Identifier: GPL-3.0-or-later
// Search: iterative deepening, node and quiescence search, move ordering,
// transposition table, search threads and the progress lines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>

#include "board/output.h"
#include "board/types.h"
#include "eval/eval.h"
#include "search/limits.h"

// The pending result of a search. Releasing the last handle of a running
// search waits for it to deliver its move.
using SearchHandle = std::shared_future<Move>;

// A handle whose move is available at once; no thread is involved.
inline SearchHandle move_now(Move move) {
    std::promise<Move> promise;
    promise.set_value(move);
    return promise.get_future().share();
}

// ---- search threads and stopping ----
extern std::atomic<bool> async_is_currently_searching;
extern std::atomic<bool> async_is_stop_command_given;

// ---- which search a "go" runs ----
// "Search": the classic full-width search (the default) or the selective one.
// A change stops a running search and waits for it, then clears the table,
// whose entries the two searches lay out differently.
enum SearchKind : int { SEARCH_CLASSIC = 0, SEARCH_SELECTIVE = 1 };
void search_set_kind(SearchKind kind);
SearchKind search_kind();

// ---- per-thread search state ----
constexpr int SEARCH_PLIES = 256;
constexpr std::int32_t SEARCH_MAX_THREADS = 256;

// The evaluation caches of one search thread: the pawn terms of the pawn
// structures it met lately and the scores of the positions it evaluated. They
// live apart from the thread records, in zeroed static memory, so that they
// take no room in the program file and only threads that search touch them.
struct SearchEvalCaches {
    EvalPawnCache pawns;
    EvalScoreCache scores;
};
extern SearchEvalCaches search_eval_caches[SEARCH_MAX_THREADS];

// What one search thread owns. The main search thread's record lives for the
// whole program, so its killer moves carry over from one search to the next.
struct alignas(64) SearchThread {  // a line of its own: the threads' counters never share one
    // Only the owning thread writes its counter (a plain load and store keeps
    // it exact without a locked add); readers on other threads see whole
    // values. The main thread's count restarts at 1 with every iteration.
    std::atomic<std::uint64_t> nodes{0};
    // Nodes of this search's finished iterations; with `nodes`, every node
    // since the search began. Only the owning thread writes it.
    std::atomic<std::uint64_t> earlier_iterations_nodes{0};
    // Moves that recently reached beta, by ply; never cleared.
    Move killer1[SEARCH_PLIES]{};
    Move killer2[SEARCH_PLIES]{};
    // This thread's evaluation caches; a helper is given its own as it starts.
    SearchEvalCaches* caches = &search_eval_caches[0];
    // The flag this thread stops on. Helpers of a search with several
    // threads have their own, raised once the main thread has its answer;
    // they ignore the clock and never print.
    const std::atomic<bool>* stop = &async_is_stop_command_given;
    bool helper = false;
    // The board's ply at the root of the search: tablebase scores count
    // their plies from it.
    std::uint8_t root_ply = 0;
    // Helpers are numbered from 1; the number picks the depths they search.
    std::uint8_t helper_number = 0;
    // With several threads an iteration is abandoned as soon as any thread
    // has completed its depth: then the thread goes on from that result.
    bool cooperative = false;
    std::uint8_t iteration_depth = 0;
    // "go nodes": the search ends once it has counted node_limit nodes over
    // all its threads. The main thread polls it with the stop flag, against
    // what its own count may reach in this iteration.
    std::uint64_t node_limit = SEARCH_UNLIMITED_NODES;
    std::uint64_t iteration_node_limit = SEARCH_UNLIMITED_NODES;
};

// The record of the thread that prints and answers: the command thread's own
// searches (the suites) and every started search use it.
extern SearchThread search_main_thread;

// Nodes of the current (or last) iteration, summed over the search's threads;
// what the iteration lines and "info" print.
std::uint64_t search_iteration_nodes();
// Every node of the current (or last) search since it began, summed over its
// threads; what the progress lines print in UCI mode.
std::uint64_t search_nodes_since_start();

// UCI mode, switched on by "uci" for the rest of the process: the progress
// lines of the searches that "go" starts then carry the fields GUIs read
// (cumulative nodes, hashfull, time, mate scores). The suites and the EPD
// runner print their lines as before.
extern std::atomic<bool> search_uci_mode;

// "Threads": how many threads a "go" searches with (1 to 256). Searches
// without reporting (the EPD runner) and the suites always use one. A change
// while a search runs stops the search and waits for it first.
void search_set_thread_count(std::int32_t threads);
std::int32_t search_thread_count();

// The nodes of every iteration line printed since the program started, added
// up: the "bench" workload's signature.
std::uint64_t search_reported_nodes();

// Starts a search on a thread of its own; refused (a handle holding NO_MOVE,
// nothing printed) while another search runs. The position is copied before
// the call returns. A reporting search uses the "Threads" setting, a silent
// one a single thread. With hold_bestmove the finished search keeps its
// "bestmove" line back until the stop flag is raised or search_release_hold()
// is called ("go infinite", pondering).
SearchHandle search_async_depth(const Board& board, std::uint8_t max_depth, bool report, bool hold_bestmove = false);
// The same with every limit of a "go" and the lines of "MultiPV".
SearchHandle search_async_limited(const Board& board, const SearchLimits& limits, bool report, bool hold_bestmove = false);
// A search of at most the given milliseconds (its own stopwatch stops it).
SearchHandle search_async_time(const Board& board, std::int32_t milliseconds, bool report,
                               const SearchLimits& limits = SearchLimits{});
// Body of a stopwatch thread: sleeps, then calls the callback once.
void stopwatch_sleep(std::int32_t milliseconds, std::function<void()> callback);
void search_async_stop();
// "stop": raises the stop flag only while a started search runs, so a "stop"
// without a search leaves nothing behind that could cut a later search short.
void search_stop_running();

// Arms a detached stopwatch for the search that runs now (the one most
// recently started). After the given time the callback runs, but only if that
// very search is still running, so a timer never stops a later search. The
// callback runs under the search-start lock: it may only set flags. Returns
// false (after an "info string" line) when no thread could be created.
bool search_arm_stopwatch(std::int32_t milliseconds, std::function<void()> callback);
// Lets a held search print its "bestmove" at once (ponderhit).
void search_release_hold();
// Raises the stop flag if a started search still runs and waits until it has
// ended. Command thread only. Used before anything that replaces or releases
// what a search reads (new "go", table changes, shutdown).
void search_stop_and_wait();

// ---- output ----
// Formats one or more whole lines and writes them to standard output at once
// under the output lock (board/output.h), then flushes: lines of the search
// thread and of the command thread never interleave.
void search_print_lines(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same lock, held for a stretch of plain printf calls that together form
// whole lines (a diagram, a listing), so that no search line lands inside.
OutputLock search_output_lock();

// ---- driver ----
Move search_iterative(const Board& board, std::uint8_t max_depth, bool report);
// The plain search to a depth through search_with_limits.
Move search_iterative_held(const Board& board, std::uint8_t max_depth, bool report, const std::atomic<bool>* hold,
                           std::int32_t threads = 1, bool uci_fields = false);
// The driver with its limits and an optional hold on its "bestmove" line (see
// search_async_depth), searching with the given number of threads: this one
// and threads - 1 helpers on the same table, which end before it answers.
// uci_fields: the progress lines of UCI mode (search_uci_mode). The result
// holds the last reported iteration's lines, best first.
SearchResult search_with_limits(const Board& board, const SearchLimits& limits, bool report,
                                const std::atomic<bool>* hold = nullptr, std::int32_t threads = 1, bool uci_fields = false);
// The table's line from the root move first played out, at most max_plies
// moves (a forced move where the table has none): the number of moves after
// which the side to move is checkmated, 0 when the line does not end so.
int search_line_mate_plies(Board& board, Move first, int max_plies);
// "MultiPV": the lines a "go" searches and reports (1 to 256).
void search_set_multipv(std::int32_t lines);
std::int32_t search_multipv();
// The driver's last step before its "bestmove": both flags cleared, under the
// lock that stopwatches take, so no stopwatch can raise the stop flag between.
void search_finish_flags();

// ---- node and quiescence search (side to move c; scores from its view) ----
template <color c>
std::int16_t quiesce(SearchThread& thread, Board& board, std::uint8_t budget, std::int16_t alpha, std::int16_t beta);
template <color c, bool null_allowed>
std::int16_t search_node(SearchThread& thread, Board& board, std::uint8_t depth, std::int16_t alpha, std::int16_t beta);
// The search after passing; the score is seen from the side that passed.
template <color c> std::int16_t null_search(SearchThread& thread, Board& board, std::uint8_t depth, std::int16_t beta);

// ---- move ordering ----
// After a move reached beta at a node whose table move is tt_move.
inline void movepick_update_killers(SearchThread& thread, std::uint8_t ply, Move move, Move tt_move) {
    if (move == tt_move) return;
    if (move != thread.killer1[ply]) {
        thread.killer2[ply] = thread.killer1[ply];
        thread.killer1[ply] = move;
    }
}
template <color us>
void movepick_annotate(const SearchThread& thread, const Board& board, MoveEntry* list, std::uint8_t count, Move tt_move);

// ---- transposition table ----
enum : std::uint8_t { EXACT = 0, UPPER_BOUND = 1, LOWER_BOUND = 2 };

struct TranspositionEntry {
    std::uint64_t hash;
    Move move;
    std::int16_t score;
    std::uint8_t bound;
    std::uint8_t depth;
    std::uint8_t age;
};
static_assert(sizeof(TranspositionEntry) == 16);
constexpr std::int32_t TRANSPOSITION_ENTRIES_PER_MIB = (1 << 20) / sizeof(TranspositionEntry);

void transpositions_init();  // start-up: the default 128 MiB, empty
void transpositions_release();
void transpositions_put(std::uint64_t key, std::uint8_t depth, std::int16_t score, Move move, std::uint8_t bound);
// The entry the probe ends on, as it stands (its hash is the key on a hit),
// after raising its age on a hit.
TranspositionEntry transpositions_get(std::uint64_t key);
// While several threads search, stores count generations instead of running
// the maintenance pass (which moves entries).
void transpositions_share_stores(bool shared);
// Clearing, the ageing pass and resizing run on the command thread and first
// stop a running search and wait for it. A size whose memory cannot be had
// leaves the current table in use (after an "info string" line).
void transpositions_clear();
void transpositions_maintenance();
void transpositions_set_hash_size(std::int32_t megabytes);
void transpositions_status();
void transpositions_print_line(std::int32_t index);
void transpositions_print_bucket(std::uint64_t key, std::int32_t offset);
std::int32_t transpositions_size();  // entries
// The table's memory as plain bytes, for a search that keeps entries of its
// own layout there (the selective search); marked as written, so that the
// next clear zeroes it.
void* transpositions_block(std::size_t& bytes);
// Permille of the table in use, from a sample of its first thousand slots.
std::int32_t transpositions_hashfull();

// ---- progress lines ----
void parsing_printpv(Board& board, Move first, std::uint8_t depth);  // to standard output, no line end
void parsing_printcurrmove(Move move, std::uint8_t depth, std::uint8_t number);
void parsing_printbestmove(Move best, Move ponder);

// ---- developer commands ----
void search_print_moveorder(const Board& board);  // "moveorder"
// "tt" with its arguments (args[0] is the first word after "tt").
void search_tt_command(const Board& board, char** args, int count);
