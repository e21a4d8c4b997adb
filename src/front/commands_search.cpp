// The search commands of the interpreter: "go" in its depth, time and
// infinite forms, "stop", and the developer commands "tt", "info",
// "moveorder" and "bench", and "bench" from the command line.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/diag.h"
#include "front/uci.h"
#include "search/search.h"
#include "time/timeman.h"

namespace {

constexpr std::int32_t PLAIN_GO_MS = 1000;
constexpr long long MAX_SEARCH_DEPTH = 255;  // the deepest iteration the driver runs

bool starts_with_digit(const char* text) { return std::isdigit(static_cast<unsigned char>(text[0])) != 0; }

std::int32_t read_milliseconds(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    return value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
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
    if (uci_answer_from_book(*curr_board, args, count, currmove)) {
        // answered by the book (held until "ponderhit" or "stop" when pondering or analysing)
    } else if (count == 0) {
        currmove = search_async_time(*curr_board, PLAIN_GO_MS, true);
    } else if (std::strcmp(args[0], "depth") == 0 && count == 2 && starts_with_digit(args[1])) {
        // a deeper depth than the driver can search means its deepest
        const long long depth = std::min(uci_read_number(args[1]), MAX_SEARCH_DEPTH);
        currmove = search_async_depth(*curr_board, static_cast<std::uint8_t>(depth), true);
    } else if (std::strncmp(args[0], "infinite", 8) == 0) {
        // UCI: no "bestmove" before "stop", even when the search ends by itself
        currmove = search_async_depth(*curr_board, SEARCH_UNLIMITED_DEPTH, true, true);
        currmove_ends_only_on_stop = true;
    } else if (std::strncmp(args[0], "movetime", 8) == 0 && count == 2 && starts_with_digit(args[1])) {
        currmove = search_async_time(*curr_board, read_milliseconds(args[1]), true);
    } else if (std::strncmp(args[0], "time", 4) == 0 && count == 2 && starts_with_digit(args[1])) {
        currmove = search_async_time(*curr_board, read_milliseconds(args[1]), true);
    } else {
        currmove = time_management_parse_uci(*curr_board, args, count);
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
    search_print_lines("info nodes %llu\n", static_cast<unsigned long long>(search_iteration_nodes()));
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
    const auto started = std::chrono::steady_clock::now();
    const std::uint64_t before = search_reported_nodes();
    testsuite_search(3);
    const std::uint64_t nodes = search_reported_nodes() - before;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const std::uint64_t milliseconds = static_cast<std::uint64_t>(elapsed.count()) | 1;  // never 0
    std::printf("%llu nodes %llu nps\n", static_cast<unsigned long long>(nodes),
                static_cast<unsigned long long>(nodes * 1000 / milliseconds));
    std::fflush(stdout);
}
