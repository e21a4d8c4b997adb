// SPDX-License-Identifier: GPL-3.0-or-later
// The search commands of the interpreter: "go" in its depth, time and
// infinite forms, "stop", and the developer commands "tt", "info",
// "moveorder" and "bench", and "bench" from the command line.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/clock.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "diag/diag.h"
#include "front/uci.h"
#include "search/search.h"
#include "search/selective/selective.h"
#ifdef VELTRANE_SYZYGY
#include "search/tablebases.h"
#endif
#include "time/timeman.h"

namespace {

constexpr std::int32_t PLAIN_GO_MS = 1000;
constexpr long long MAX_SEARCH_DEPTH = 255;  // the deepest iteration the driver runs
constexpr long long MAX_MATE_MOVES = 127;    // a mate in more moves lies beyond the deepest iteration

bool starts_with_digit(const char* text) { return std::isdigit(static_cast<unsigned char>(text[0])) != 0; }

std::int32_t read_milliseconds(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    return value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
}

bool is_word(const char* text, const char* word) { return std::strcmp(text, word) == 0; }

// The words of "go" that open a limit, a mode or the root move list.
bool is_go_keyword(const char* text) {
    static const char* const KEYWORDS[] = {"searchmoves", "ponder", "wtime", "btime",    "winc",     "binc", "movestogo",
                                           "depth",       "nodes",  "mate",  "movetime", "infinite", "time"};
    for (const char* keyword : KEYWORDS)
        if (is_word(text, keyword)) return true;
    return false;
}

// What a "go" with "nodes", "mate" or "searchmoves" asks for. The other
// forms keep their dispatch of old; every form takes the MultiPV lines.
struct GoRequest {
    SearchLimits limits;
    bool analysis = false;  // "nodes", "mate" or "searchmoves" given
    bool infinite = false;
    bool clock = false;  // clock words or "ponder": time management decides
    bool ponder = false;
    std::int32_t movetime = -1;
};

// The root moves named after "searchmoves", up to the next keyword; text that
// names no legal move here is passed over.
int read_root_moves(const Board& board, char** args, int count, int at, SearchLimits& limits) {
    MoveEntry legal[MAX_MOVES];
    const int n = movegen_legal(board, legal);
    limits.root_filtered = true;
    for (; at < count && !is_go_keyword(args[at]); ++at) {
        char wanted[8];
        std::size_t length = std::strlen(args[at]);
        if (length > 5) continue;
        for (std::size_t i = 0; i <= length; ++i)
            wanted[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(args[at][i])));
        for (int i = 0; i < n; ++i) {
            char text[8];
            const Move m = entry_move(legal[i]);
            parsing_move_to_text(m, text);
            bool known = false;
            for (int j = 0; j < limits.root_move_count; ++j) known |= limits.root_moves[j] == m;
            if (!known && std::strcmp(text, wanted) == 0) limits.root_moves[limits.root_move_count++] = m;
        }
    }
    return at;
}

bool is_number(const char* text) { return starts_with_digit(text) || (text[0] == '-' && starts_with_digit(text + 1)); }

GoRequest read_go(const Board& board, char** args, int count) {
    GoRequest go;
    go.limits.multipv = search_multipv();
    for (int i = 0; i < count; ++i) {
        const char* word = args[i];
        const char* value = i + 1 < count ? args[i + 1] : "";
        if (is_word(word, "searchmoves")) {
            go.analysis = true;
            i = read_root_moves(board, args, count, i + 1, go.limits) - 1;
        } else if (is_word(word, "infinite")) {
            go.infinite = true;
        } else if (is_word(word, "ponder")) {
            go.ponder = true;
            go.clock = true;
        } else if (is_word(word, "wtime") || is_word(word, "btime") || is_word(word, "winc") || is_word(word, "binc") ||
                   is_word(word, "movestogo")) {
            go.clock = true;
        } else if (!is_number(value)) {
            // a limit without its number is passed over
        } else if (is_word(word, "nodes")) {
            go.analysis = true;
            // at least the first iteration is always searched
            go.limits.nodes = static_cast<std::uint64_t>(std::max(uci_read_number(value), 1LL));
        } else if (is_word(word, "mate")) {
            go.analysis = true;
            const long long moves = uci_read_number(value);
            go.limits.mate = static_cast<int>(moves < 0 ? 0 : std::min(moves, MAX_MATE_MOVES));
        } else if (is_word(word, "depth")) {
            const long long depth = std::min(std::max(uci_read_number(value), 0LL), MAX_SEARCH_DEPTH);
            go.limits.max_depth = static_cast<std::uint8_t>(depth);
        } else if (is_word(word, "movetime") || is_word(word, "time")) {
            go.movetime = std::max(read_milliseconds(value), 0);
        }
    }
    return go;
}

// "nodes", "mate" and "searchmoves", with each other and with the other
// limits: the first limit reached ends the search. "infinite" and pondering
// still hold the answer until "stop" (or "ponderhit").
void start_analysis(const GoRequest& go, char** args, int count) {
    if (go.infinite) {
        currmove = search_async_limited(*curr_board, go.limits, true, true);
        currmove_ends_only_on_stop = true;
        return;
    }
    if (go.clock) {
        currmove = time_management_parse_uci(*curr_board, args, count, go.limits);
        currmove_ends_only_on_stop = go.ponder;
    } else {
        currmove = search_async_limited(*curr_board, go.limits, true);
    }
    if (go.movetime >= 0 && !go.ponder) search_arm_stopwatch(go.movetime, search_async_stop);
}

}  // namespace

bool command_go(char** args, int count) {
    // A search still running ends (with its own "bestmove") before the next
    // one starts, so the interpreter never waits for a search only "stop"
    // could end.
    search_stop_and_wait();
    currmove = SearchHandle();
    currmove_ends_only_on_stop = false;
    time_management_new_go();
    GoRequest go = read_go(*curr_board, args, count);
    // answered by the book (held until "ponderhit" or "stop" when pondering or
    // analysing), unless only some root moves are to be searched
    if (!go.limits.root_filtered && uci_answer_from_book(*curr_board, args, count, currmove)) return true;
    uci_apply_strength(go.limits);
    // the other forms take the lines and the level, not the analysis limits
    SearchLimits limits;
    limits.multipv = go.limits.multipv;
    limits.shown_lines = go.limits.shown_lines;
    limits.nodes = go.limits.nodes;  // here only a level's budget: "nodes" itself makes an analysis "go"
    limits.strength_elo = go.limits.strength_elo;
    limits.strength_draw = go.limits.strength_draw;
    if (go.analysis) {
        start_analysis(go, args, count);
    } else if (count == 0) {
        currmove = search_async_time(*curr_board, PLAIN_GO_MS, true, limits);
    } else if (std::strcmp(args[0], "depth") == 0 && count == 2 && starts_with_digit(args[1])) {
        // a deeper depth than the driver can search means its deepest
        limits.max_depth = static_cast<std::uint8_t>(std::min(uci_read_number(args[1]), MAX_SEARCH_DEPTH));
        currmove = search_async_limited(*curr_board, limits, true);
    } else if (std::strncmp(args[0], "infinite", 8) == 0) {
        // UCI: no "bestmove" before "stop", even when the search ends by itself
        currmove = search_async_limited(*curr_board, limits, true, true);
        currmove_ends_only_on_stop = true;
    } else if (std::strncmp(args[0], "movetime", 8) == 0 && count == 2 && starts_with_digit(args[1])) {
        currmove = search_async_time(*curr_board, read_milliseconds(args[1]), true, limits);
    } else if (std::strncmp(args[0], "time", 4) == 0 && count == 2 && starts_with_digit(args[1])) {
        currmove = search_async_time(*curr_board, read_milliseconds(args[1]), true, limits);
    } else {
        currmove = time_management_parse_uci(*curr_board, args, count, limits);
        // a ponder search ends only on "stop" (or "ponderhit")
        for (int i = 0; i < count; ++i) currmove_ends_only_on_stop |= std::strcmp(args[i], "ponder") == 0;
    }
    return true;
}

bool command_stop(char**, int) {
    time_management_release_held_answer();
    search_stop_running();
    return true;
}

bool command_tt(char** args, int count) {
    search_tt_command(*curr_board, args, count);
    return true;
}

bool command_info(char**, int) {
    const std::uint64_t nodes = search_kind() == SEARCH_SELECTIVE ? selective_node_count() : search_iteration_nodes();
#ifdef VELTRANE_SYZYGY
    if (tablebases_largest() > 0) {
        search_print_lines("info nodes %llu tbhits %llu\n", static_cast<unsigned long long>(nodes),
                           static_cast<unsigned long long>(tablebases_hits()));
        return true;
    }
#endif
    search_print_lines("info nodes %llu\n", static_cast<unsigned long long>(nodes));
    return true;
}

bool command_moveorder(char**, int) {
    search_print_moveorder(*curr_board);
    return true;
}

bool command_bench(char**, int) {
    testsuite_search(3);
    return true;
}

void command_line_bench() {
    const std::int32_t started = time_now_ms();
    const std::uint64_t before = search_reported_nodes();
    testsuite_search(3);
    const std::uint64_t nodes = search_reported_nodes() - before;
    const std::uint64_t milliseconds = static_cast<std::uint64_t>(time_elapsed_ms(started)) | 1;  // never 0
    std::printf("%llu nodes %llu nps\n", static_cast<unsigned long long>(nodes),
                static_cast<unsigned long long>(nodes * 1000 / milliseconds));
    std::fflush(stdout);
}
