// SPDX-License-Identifier: GPL-3.0-or-later
// Perft: leaf counts of the legal move tree, with an optional per-move report.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "board/clock.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/output.h"
#include "board/perft.h"
#include "board/position.h"
#include "board/types.h"

template <color us> std::int64_t perft_templ(Board& board, int depth) {
    constexpr color them = opponent(us);
    if (depth <= 0) return 1;
    if (depth == 1) return movegen_count<us>(board);  // bulk counting: leaves are not made
    MoveEntry list[MAX_MOVES];
    const int count = movegen_generate<us, true>(board, list);
    std::int64_t nodes = 0;
    if (depth == 2) {
        // Counting the replies reads only the occupancy and our attacked
        // squares: the make builds no more than that.
        for (int i = 0; i < count; ++i) {
            const Move move = entry_move(list[i]);
            makemove_make<us, MAPS_FOR_REPLY_COUNT>(board, move);
            nodes += movegen_count<them>(board);
            makemove_takeback<them>(board, move);
        }
        return nodes;
    }
    for (int i = 0; i < count; ++i) {
        const Move move = entry_move(list[i]);
        makemove_make<us>(board, move);
        nodes += perft_templ<them>(board, depth - 1);
        makemove_takeback<them>(board, move);
    }
    return nodes;
}

template std::int64_t perft_templ<WHITE>(Board&, int);
template std::int64_t perft_templ<BLACK>(Board&, int);

namespace {

// One root move's line, whole, as soon as its count is known.
void print_root_count(Move move, std::int64_t nodes) {
    char text[8];
    parsing_move_to_text(move, text);
    output_lines("%s = %lld\n", text, static_cast<long long>(nodes));
}

template <color us> std::int64_t perft_report(Board& board, int depth) {
    constexpr color them = opponent(us);
    if (depth <= 0) return 1;
    MoveEntry list[MAX_MOVES];
    const int count = movegen_generate<us, true>(board, list);
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const Move move = entry_move(list[i]);
        makemove_make<us>(board, move);
        const std::int64_t nodes = perft_templ<them>(board, depth - 1);
        makemove_takeback<them>(board, move);
        print_root_count(move, nodes);
        total += nodes;
    }
    return total;
}

// ---- counting with several threads ----
//
// The work is split into one task per root move and reply, so that threads
// finish together even when one root move's subtree is far larger than the
// rest. Each root move's count is complete when its last task is.

struct PerftTask {
    int root;    // index into the root list
    Move reply;  // the reply to search below
};

struct PerftWork {
    const Board* start;
    int depth;  // of the whole count, at least 3
    MoveEntry roots[MAX_MOVES];
    int root_count = 0;
    std::vector<PerftTask> tasks;
    std::atomic<std::size_t> next_task{0};
    std::unique_ptr<std::atomic<std::int64_t>[]> counts = std::make_unique<std::atomic<std::int64_t>[]>(MAX_MOVES);
    std::unique_ptr<std::atomic<int>[]> open_tasks = std::make_unique<std::atomic<int>[]>(MAX_MOVES);
    // A root move's last task wakes the reporter through a condition variable:
    // atomic wait and notify lose wake-ups in the C++ library of MinGW-w64.
    std::mutex root_done_lock;
    std::condition_variable root_done;
};

template <color us> void perft_split(PerftWork& work) {
    constexpr color them = opponent(us);
    Board board = *work.start;
    work.root_count = movegen_generate<us, true>(board, work.roots);
    for (int i = 0; i < work.root_count; ++i) {
        const Move move = entry_move(work.roots[i]);
        makemove_make<us>(board, move);
        MoveEntry replies[MAX_MOVES];
        const int n = movegen_generate<them, true>(board, replies);
        for (int j = 0; j < n; ++j) work.tasks.push_back({i, entry_move(replies[j])});
        makemove_takeback<them>(board, move);
        work.counts[i].store(0);
        work.open_tasks[i].store(n);
    }
}

template <color us> void perft_worker(PerftWork& work) {
    constexpr color them = opponent(us);
    for (;;) {
        const std::size_t k = work.next_task.fetch_add(1);
        if (k >= work.tasks.size()) return;
        const PerftTask task = work.tasks[k];
        Board board = *work.start;  // a fresh copy: the maps always describe the board
        makemove_make<us>(board, entry_move(work.roots[task.root]));
        makemove_make<them>(board, task.reply);
        const std::int64_t nodes = perft_templ<us>(board, work.depth - 2);
        work.counts[task.root].fetch_add(nodes);
        if (work.open_tasks[task.root].fetch_sub(1) == 1) {
            { std::lock_guard<std::mutex> lock(work.root_done_lock); }  // the reporter waits or sees zero
            work.root_done.notify_all();
        }
    }
}

// Starts up to threads workers; the caller then waits for the root moves in
// generation order. Returns how many started.
template <color us> int perft_start_workers(PerftWork& work, std::vector<std::thread>& crew, int threads) {
    for (int i = 0; i < threads; ++i) {
        try {
            crew.emplace_back(perft_worker<us>, std::ref(work));
        } catch (const std::system_error&) {
            break;
        }
    }
    return static_cast<int>(crew.size());
}

std::int64_t wait_for_root(PerftWork& work, int i) {
    std::unique_lock<std::mutex> lock(work.root_done_lock);
    work.root_done.wait(lock, [&work, i] { return work.open_tasks[i].load() == 0; });
    return work.counts[i].load();
}

template <color us> std::int64_t perft_parallel(const Board& board, int depth, int threads, bool verbose) {
    PerftWork work;
    work.start = &board;
    work.depth = depth;
    perft_split<us>(work);
    std::vector<std::thread> crew;
    crew.reserve(static_cast<std::size_t>(threads));
    const int started = perft_start_workers<us>(work, crew, threads);
    if (started < threads) {
        output_lines("info string cannot start %d of %d perft threads, counting with %d\n", threads - started, threads,
                     started > 0 ? started : 1);
    }
    if (started == 0) perft_worker<us>(work);  // the caller counts alone
    std::int64_t total = 0;
    for (int i = 0; i < work.root_count; ++i) {
        const std::int64_t nodes = wait_for_root(work, i);
        if (verbose) print_root_count(entry_move(work.roots[i]), nodes);
        total += nodes;
    }
    for (std::thread& worker : crew) worker.join();
    return total;
}

}  // namespace

std::int64_t perft(const Board& board, int depth, bool verbose, int threads) {
    const std::int32_t start = time_now_ms();
    Board copy = board;
    if (threads > 1 && depth >= 3) {
        const std::int64_t total =
            with_side_to_move(copy, [&]<color us>() { return perft_parallel<us>(copy, depth, threads, verbose); });
        if (!verbose) return total;
        return perft_print_total(total, time_elapsed_ms(start));
    }
    if (!verbose) return with_side_to_move(copy, [&]<color us>() { return perft_templ<us>(copy, depth); });
    const std::int64_t total = with_side_to_move(copy, [&]<color us>() { return perft_report<us>(copy, depth); });
    return perft_print_total(total, time_elapsed_ms(start));
}

std::int64_t perft_print_total(std::int64_t total, std::int64_t elapsed) {
    if (elapsed > 0)
        output_lines("total = %lld (time = %.3fs mps = %lld)\n", static_cast<long long>(total),
                     static_cast<double>(elapsed) / 1000.0,
                     static_cast<long long>(static_cast<__int128>(total) * 1000 / elapsed));
    else
        output_lines("total = %lld\n", static_cast<long long>(total));
    return total;
}
